#pragma once

#include <QStringList>

/// The program's own command line (without the program name), kept from the raw argv before Qt or
/// Chromium see a copy of it.
namespace ProgramArguments {

void set(const QStringList &arguments);
const QStringList &get();

} // namespace ProgramArguments
