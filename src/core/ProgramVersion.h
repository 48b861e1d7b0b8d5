#pragma once

#include <QString>

/// The program's version, in the two forms it is shown in.
namespace ProgramVersion {

/// The window title's form: "%d.%d%d %d" of major, minor, release and build (1.0.0.3 gives "1.00 3").
QString windowText();
/// As people write it: major.minor.release.
QString plainText();

} // namespace ProgramVersion
