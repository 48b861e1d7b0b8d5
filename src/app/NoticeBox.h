#pragma once

#include "RelayCore.h"

class QWidget;

/// A notice of the relay core as a message box of the dialog facade (which a headless run answers
/// and logs): errors and warnings with their icons.
void showNoticeBox(const QString &text, RelayCore::Notice kind, QWidget *parent = nullptr);
