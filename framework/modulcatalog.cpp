/*
 * Keeps module records in two containers: an ordered list that is shown, searched and saved, and a
 * set that holds each record for deletion in the destructor. Records enter through keep, either
 * parsed from a file or handed to add, and leaving the list does not free them. Loading remembers
 * the absolute path of a file that did not parse, and saving consults that memory to make a backup
 * before overwriting. Filling a widget sorts the list itself, so row numbers and list indexes
 * agree afterwards.
 */
#include "modulcatalog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QMessageBox>
#include <QTreeWidget>

#include <algorithm>

#include "wholefile.h"

namespace {

QString absolute(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

bool writeWhole(const QString &fileName, const QByteArray &data, QString *error)
{
    QString reason;
    if (writeWholeFile(fileName, data, &reason))
        return true;
    if (error)
        *error = QStringLiteral("Ошибка записи файла ") + fileName + QStringLiteral(": ") + reason;
    return false;
}

} // namespace

ModulCatalog::ModulCatalog() = default;

// Deletes from the set, not the list: every listed record is also in the set, and the set still
// has the ones removed or replaced.
ModulCatalog::~ModulCatalog()
{
    qDeleteAll(owned);
}

bool ModulCatalog::load(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.exists()) {
        // A file not written yet starts a new catalogue; records already
        // held are not given up for it.
        if (!moduls.isEmpty()) {
            if (error)
                *error = QStringLiteral("Ошибка чтения файла ") + fileName + QStringLiteral(": файл не найден");
            return false;
        }
        m_fileName = fileName;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Ошибка чтения файла ") + fileName + QStringLiteral(": ")
                     + file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Ошибка чтения файла ") + fileName + QStringLiteral(": ")
                     + file.errorString();
        return false;
    }
    if (!fromJson(data)) {
        // Recorded so that a later save to this path backs up the foreign text first; the list and
        // m_fileName stay as they were.
        notCatalogues.insert(absolute(fileName));
        if (error)
            *error = QStringLiteral("Ошибка формата файла ") + fileName;
        return false;
    }
    notCatalogues.remove(absolute(fileName));
    m_fileName = fileName;
    return true;
}

bool ModulCatalog::save(const QString &fileName, QString *error, QString *notice)
{
    // The backup comes before the write, and failing to open the old file or to write its copy
    // ends the save with the old file still in place.
    if (notCatalogues.contains(absolute(fileName))) {
        QFile old(fileName);
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly)) {
                if (error)
                    *error = QStringLiteral("Ошибка чтения файла ") + fileName
                             + QStringLiteral(": ") + old.errorString();
                return false;
            }
            const QByteArray oldData = old.readAll();
            old.close();
            const QString backup = fileName + QStringLiteral(".bak");
            if (!writeWhole(backup, oldData, error))
                return false;
            if (notice)
                *notice = QStringLiteral("Старый файл сохранен как ") + backup;
        }
    }
    if (!writeWhole(fileName, toJson(), error))
        return false;
    // From here the file holds a catalogue, so the next save makes no second backup that would
    // replace the .bak.
    notCatalogues.remove(absolute(fileName));
    return true;
}

bool ModulCatalog::loadShowing(const QString &fileName, QWidget *parent)
{
    QString error;
    if (load(fileName, &error))
        return true;
    QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(), error);
    return false;
}

bool ModulCatalog::saveShowing(const QString &fileName, QWidget *parent)
{
    const QString caption = parent ? parent->windowTitle() : QString();
    QString error;
    QString notice;
    if (!save(fileName, &error, &notice)) {
        QMessageBox::warning(parent, caption, error);
        return false;
    }
    if (!notice.isEmpty())
        QMessageBox::information(parent, caption, notice);
    return true;
}

QString ModulCatalog::fileName() const
{
    return m_fileName;
}

bool ModulCatalog::fromJson(const QByteArray &data)
{
    if (data.trimmed().isEmpty()) {
        clear();
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray())
        return false;
    const QJsonArray array = document.array();
    // All elements are checked before the list is cleared: in [{}, 5] the 5 is refused while the
    // current records are still in place.
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return false;
    }
    clear();
    for (const QJsonValue &element : array) {
        auto *modul = new ModulDescription;
        modul->fromJson(element.toObject());
        moduls.append(keep(modul));
    }
    return true;
}

QByteArray ModulCatalog::toJson() const
{
    QJsonArray array;
    for (const ModulDescription *modul : moduls)
        array.append(modul->toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool ModulCatalog::add(ModulDescription *modul)
{
    if (!modul)
        return false;
    // The record itself is left out of the comparison, so one already listed can be passed again,
    // for example after a rename, without clashing with its own name or being listed twice.
    if (containsOther(modul->name, modul)) {
        QMessageBox::information(nullptr, QStringLiteral("Добавление модуля"),
                                 QStringLiteral("Модуль уже существует!!!"));
        return false;
    }
    if (!moduls.contains(modul))
        moduls.append(keep(modul));
    return true;
}

bool ModulCatalog::contains(const QString &name) const
{
    return find(name) != nullptr;
}

bool ModulCatalog::containsOther(const QString &name, const ModulDescription *except) const
{
    for (const ModulDescription *modul : moduls) {
        if (modul != except && modul->name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Compares with letter case, unlike containsOther: with "KX1" listed, "kx1" is not found here but
// clashes there.
ModulDescription *ModulCatalog::find(const QString &name) const
{
    for (ModulDescription *modul : moduls) {
        if (modul->name == name)
            return modul;
    }
    return nullptr;
}

void ModulCatalog::remove(ModulDescription *modul)
{
    // Only the list lets go; the pointer stays valid, and a null or unlisted one changes nothing.
    moduls.removeOne(modul);
}

ModulDescription *ModulCatalog::at(int index) const
{
    return moduls.value(index, nullptr);
}

int ModulCatalog::indexOf(const ModulDescription *modul) const
{
    return moduls.indexOf(const_cast<ModulDescription *>(modul));
}

int ModulCatalog::count() const
{
    return moduls.size();
}

void ModulCatalog::clear()
{
    moduls.clear();
}

void ModulCatalog::fillList(QListWidget *list)
{
    // Sorting comes before the null check, so the record order, and with it the indexes, may
    // change even without a widget.
    sortByName();
    if (!list)
        return;
    list->clear();
    for (const ModulDescription *modul : qAsConst(moduls))
        list->addItem(modul->name);
}

void ModulCatalog::fillTree(QTreeWidget *tree)
{
    sortByName();
    if (!tree)
        return;
    tree->clear();
    for (const ModulDescription *modul : qAsConst(moduls))
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList(modul->name)));
}

int ModulCatalog::parseSeria(const QString &name) const
{
    struct Code { const char *text; int seria; };
    // "KXS" before "KX", which it contains.
    static const Code codes[] = {{"KXS", 2}, {"KX", 1}, {"ZRT", 3}};
    // For "KXS16" the first entry matches, giving 2 and a box with "16"; trying "KX" first would
    // give 1 and "S16".
    for (const Code &code : codes) {
        const QString text = QLatin1String(code.text);
        if (name.contains(text, Qt::CaseSensitive)) {
            QMessageBox::information(nullptr, QStringLiteral("Parse"), name.mid(text.size()));
            return code.seria;
        }
    }
    return 0;
}

// Names are compared character by character in lower case, not by number: "KX10" comes before
// "kx2".
void ModulCatalog::sortByName()
{
    std::stable_sort(moduls.begin(), moduls.end(),
                     [](const ModulDescription *a, const ModulDescription *b) {
                         return a->name.toLower() < b->name.toLower();
                     });
}

ModulDescription *ModulCatalog::keep(ModulDescription *modul)
{
    // The set ignores a repeated pointer, so a record removed and added again is deleted once.
    owned.insert(modul);
    return modul;
}
