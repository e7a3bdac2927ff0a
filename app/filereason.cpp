#include "filereason.h"

#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

struct Reason
{
    int code;
    const char *text;
};

// The system's reasons, by the errno the system names them by.
const Reason Reasons[] = {
    {ENOENT, "файл или папка не найдены"},
    {EACCES, "нет прав доступа к файлу"},
    {EPERM, "операция с файлом запрещена"},
    {EISDIR, "указана папка, а не файл"},
    {ENOTDIR, "в пути к файлу не папка"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ELOOP, "в пути к файлу зацикленные ссылки"},
    {EROFS, "файловая система только для чтения"},
    {ENOSPC, "нет места на диске"},
    {EFBIG, "файл слишком велик"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "открыто слишком много файлов"},
    {EIO, "ошибка ввода-вывода"},
    {EBUSY, "файл занят"},
    {ETXTBSY, "файл занят"},
    {ENXIO, "устройство не найдено"},
    {ENODEV, "устройство не найдено"},
#ifdef EDQUOT
    {EDQUOT, "превышена дисковая квота"},
#endif
};

} // namespace

QString fileFailureReason(const QString &path, const QString &qtText)
{
    if (path.isEmpty())
        return QStringLiteral("не указано имя файла");
    // Qt opens a folder and then refuses it in words of its own.
    if (QFileInfo(path).isDir())
        return QStringLiteral("указана папка, а не файл");
    // Qt words the system's reasons as strerror() does.
    for (const Reason &reason : Reasons) {
        if (qtText == QString::fromLocal8Bit(std::strerror(reason.code)))
            return QString::fromUtf8(reason.text);
    }
    return QStringLiteral("ошибка файла");
}

QString fileFailureReason(const QFileDevice &file)
{
    return fileFailureReason(file.fileName(), file.errorString());
}
