#pragma once

#include <QMap>
#include <QString>

class QTableWidget;
class RegisterDesc;

// The named register blocks of one module, chosen by its name: the common
// block of every module plus the watchdog of output modules ("DO"), the
// filters of input modules ("DI") and the PID gains of analog modules
// ("AI"). The collection owns its descriptors.
class ModulRegisters
{
public:
    explicit ModulRegisters(const QString &modulName);
    ~ModulRegisters();
    ModulRegisters(const ModulRegisters &) = delete;
    ModulRegisters &operator=(const ModulRegisters &) = delete;

    // Stores `desc` under its name and takes it over; a descriptor stored
    // under that name before is deleted.
    void add(RegisterDesc *desc);
    // The descriptor stored under `name` (case-sensitive), or null.
    RegisterDesc *get(const QString &name) const;
    int size() const { return regs.size(); }
    QString name() const { return modulName; }

    // Shows the descriptors in name order, one per row (at most 30 rows).
    void fillTable(QTableWidget *table) const;

private:
    QMap<QString, RegisterDesc *> regs;
    QString modulName;
};
