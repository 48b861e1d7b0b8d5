#include "BrowserRuntime.h"

BrowserRuntime::~BrowserRuntime() = default;
