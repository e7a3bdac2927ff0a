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

// The local folder that receives the downloads, ending with "/":
// "C:/Corvane/" on Windows, elsewhere the user's data folder followed by
// "/Corvane/".
QString updateFolder();

// Why `url` may not be fetched, or an empty text when it may: only https,
// and plain http to 127.0.0.1 (a server on this machine).
QString updateAddressRefusal(const QUrl &url);
