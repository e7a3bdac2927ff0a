#pragma once

#include <QString>
#include <QUrl>

// Where the program looks for updates and where it keeps what it fetched.

// The folder on the update server that holds the update description and
// the installers; ends with "/". UpdateUrl unless another was set.
QString updateBaseUrl();
// Points the update check at another folder (the tests use a server on
// 127.0.0.1); an empty text goes back to UpdateUrl. A missing trailing "/"
// is added.
void setUpdateBaseUrl(const QString &url);

// The local folder that receives the downloads, ending with "/": the
// user's own data folder followed by "/Corvane/" (on Windows the user's
// local application data, elsewhere ~/.local/share).
QString updateFolder();
// Makes the update folder, or takes the one there is, such that only the
// user can write into it: created with owner-only rights, an existing one
// set to them. Returns false with the reason in `error` when that fails
// or the folder belongs to someone else.
bool makeUpdateFolder(QString *error);
// Gives a file owner-only rights to read, write and execute (on Windows,
// where there is no execute right, this changes nothing that matters).
bool setOwnerOnlyExecutable(const QString &path);

// Why `url` may not be fetched, or an empty text when it may: https only.
// Plain http to 127.0.0.1 (a server on this machine) is taken only while a
// base address set with setUpdateBaseUrl points there, and never as the
// target of a redirect (`redirect` true).
QString updateAddressRefusal(const QUrl &url, bool redirect = false);
