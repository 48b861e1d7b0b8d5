#include "PageHandle.h"

PageHandle::~PageHandle() = default;
