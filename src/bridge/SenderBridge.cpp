/*
 * Defines the bridge interface's destructor, which does no work itself.
 */
#include "SenderBridge.h"

SenderBridge::~SenderBridge() = default;
