#pragma once

#include <QString>

// Folder on the update server that holds the update description and the
// installers; ends with "/".
extern const QString UpdateUrl;
// File name of the update description.
extern const QString UpdateFile;
// The maker's web site, opened by the help action.
extern const QString MakerSite;
