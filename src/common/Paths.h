#pragma once
// Where the program's directories are on this platform.
#include <QString>

// "<base>/ZelmorCorp/DireveVizavo/" from the environment's AllUsersProfile when it is set, otherwise
// from the platform's application-data location. Empty when neither is known.
QString ProgDataBase();
// The directory holding ZLML.txt: the current directory when it holds it, otherwise the installed data
// directory (../share/direvevizavo beside the executable), otherwise the source tree's data folder.
QString FindMainDirectory();
// The user's Documents folder, without a trailing separator.
QString DocumentsFolder();
// Ensures a trailing separator.
QString WithSlash(const QString& dir);
