// The namespace table of the generated code, defined once for the client library and the simulator.
// Users name it with soap_set_namespaces, which also pulls this object out of the static library.
#include "IBusinessAPI.nsmap"
#include "soapH.h"
