#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "moduldescription.h"

class QListWidget;
class QTreeWidget;
class QWidget;

// The module catalogue ("moduls.json"): module descriptions in list order.
//
// The catalogue owns every record it has held until it is destroyed: taking
// a record out of the list (remove, clear, a new load) leaves a pointer that
// a dialog keeps valid. Row i of the list or tree widget filled by fillList
// or fillTree shows record i.
class ModulCatalog
{
public:
    ModulCatalog();
    ~ModulCatalog();
    ModulCatalog(const ModulCatalog &) = delete;
    ModulCatalog &operator=(const ModulCatalog &) = delete;

    // Reads a catalogue file. An empty file gives an empty catalogue, and
    // so does a missing one when the catalogue holds no record; a missing
    // file, when it holds some, a file that cannot be read or one that does
    // not hold a catalogue change nothing and return false with the reason
    // in `error`.
    bool load(const QString &fileName, QString *error = nullptr);
    // Writes the catalogue through a save file, so a failed write keeps the
    // old file whole. A file that did not hold a catalogue when it was
    // loaded is first kept as "<file>.bak"; `notice` then says so.
    bool save(const QString &fileName, QString *error = nullptr, QString *notice = nullptr);
    // load and save that show their failure and notice in message boxes
    // over `parent`, captioned with its title.
    bool loadShowing(const QString &fileName, QWidget *parent);
    bool saveShowing(const QString &fileName, QWidget *parent);
    // The file last loaded; empty until a load succeeds.
    QString fileName() const;

    // Replaces the list by the modules of `data`; text that is not a
    // catalogue (not JSON, root not an array, an element not an object)
    // keeps the list and returns false. Empty text is an empty catalogue.
    bool fromJson(const QByteArray &data);
    QByteArray toJson() const;

    // Appends the record and takes it over, unless its name equals another
    // one's ignoring letter case: then "Модуль уже существует!!!" is shown
    // and the record stays the caller's.
    bool add(ModulDescription *modul);
    bool contains(const QString &name) const;
    // Another record than `except` whose name equals `name` ignoring case.
    bool containsOther(const QString &name, const ModulDescription *except) const;
    ModulDescription *find(const QString &name) const;
    void remove(ModulDescription *modul);
    // Null outside the list.
    ModulDescription *at(int index) const;
    int indexOf(const ModulDescription *modul) const;
    int count() const;
    void clear();

    // Sorts by lower-case name (records of equal names keep their order)
    // and shows the names in the widget.
    void fillList(QListWidget *list);
    void fillTree(QTreeWidget *tree);

    // The SeriesList index of the series code in `name` (0 when none) and
    // a "Parse" box with the name after the code.
    int parseSeria(const QString &name) const;

private:
    void sortByName();
    ModulDescription *keep(ModulDescription *modul);

    QString m_fileName;
    QList<ModulDescription *> moduls;
    QSet<ModulDescription *> owned;
    QSet<QString> notCatalogues;   // absolute paths of files that failed to parse
};
