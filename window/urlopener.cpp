/*
 * Opens an address through one replaceable function kept for the whole program, or through the
 * desktop's handler while none is set.
 */
#include "urlopener.h"

#include <QDesktopServices>

namespace {

std::function<bool(const QUrl &)> &openerOverride()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

} // namespace

bool openExternalUrl(const QUrl &url)
{
    if (openerOverride())
        return openerOverride()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    openerOverride() = std::move(opener);
}
