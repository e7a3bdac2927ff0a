/*
 * Holds the fixed texts that the rest of the program picks by position: port and protocol names,
 * module kinds, register types, column titles and the update addresses. An entry's index is its
 * meaning, so new entries go at the end and existing ones keep their places. The sizes are written
 * out: an extra entry fails to compile, while a missing one leaves an empty string at the end. A
 * constant here is visible to other sources only if an included header declares it extern.
 */
#include "portdefs.h"
#include "moduldefs.h"
#include "regdefs.h"
#include "modulcolumns.h"
#include "candefs.h"
#include "updatedefs.h"

// The host of the update server; change it here only.
static const char UpdateHost[] = "updates.corvane.example";

const QString ParityList[5] = {
    QStringLiteral("No"), QStringLiteral("Even"), QStringLiteral("Odd"),
    QStringLiteral("Space"), QStringLiteral("Mark")
};

// MainWindow::on_Connect indexes these by the client's state: 0 unconnected, 1 connecting, 2
// connected, 3 closing.
const QString StateList[4] = {
    QStringLiteral("Соединение разорвано"),
    QStringLiteral("Запрос на соединение"),
    QStringLiteral("Соединение установленно"),
    QStringLiteral("Порт закрыт")
};

const QString BaudList[10] = {
    QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
    QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
    QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("128000"),
    QStringLiteral("256000")
};

const QString ProtocolKindList[4] = {
    QStringLiteral("DCON"), QStringLiteral("Modbus"), QStringLiteral("CAN"), QString()
};

const QString SeriesList[4] = {
    QStringLiteral(" "), QStringLiteral("KX"), QStringLiteral("KXS"), QStringLiteral("ZRT")
};

// Index 0 is the blank entry, so the kinds count from 1: 3 is AI, 7 is TI and 14 is THP.
const QString ModulKindList[15] = {
    QStringLiteral(" "),
    QStringLiteral("DI Дискретные входы"),
    QStringLiteral("DO Дискретные выходы"),
    QStringLiteral("AI Аналогове входы"),
    QStringLiteral("AO Аналогове выходы"),
    QStringLiteral("C  Счетчики"),
    QStringLiteral("R  Реле"),
    QStringLiteral("TI Термопары"),
    QStringLiteral("RTD Терморезисторы"),
    QStringLiteral("HV Высоковольные инд."),
    QStringLiteral("SG Тензодатчики"),
    QStringLiteral("GEN Генераторы"),
    QStringLiteral("DIN NAMUR входы"),
    QStringLiteral("W Преобразователь 1-wire"),
    QStringLiteral("THP Датчик ТДВ")
};

const QString ProtocolList[5] = {
    QStringLiteral(" "), QStringLiteral("Modbus RTU"), QStringLiteral("Modbus TCP"),
    QStringLiteral("CAN"), QStringLiteral("DCON")
};

const QString AccessList[3] = {
    QStringLiteral("WR"), QStringLiteral("WO"), QStringLiteral("RO")
};

// The order is that of QModbusDataUnit::RegisterType, from Invalid at 0 to HoldingRegisters at 4.
const QString RegTypeList[5] = {
    QStringLiteral("ER"), QStringLiteral("DI"), QStringLiteral("CO"),
    QStringLiteral("IR"), QStringLiteral("HL")
};

const QString SeriaList[9] = {
    QStringLiteral("Not seria"), QStringLiteral("KX seria"), QStringLiteral("KXS seria"),
    QStringLiteral("ZRT seria"), QStringLiteral("HQ seria"), QStringLiteral("YF seria"),
    QStringLiteral("WEK seria"), QStringLiteral("ZD seria"), QStringLiteral("XP seria")
};

const QString ModulColumns[15] = {
    QStringLiteral("Модуль"),
    QStringLiteral("Версия ПО"),
    QStringLiteral("Протокол"),
    QStringLiteral("Скорость"),
    QStringLiteral("Формат"),
    QStringLiteral("Дискрет. выходов"),
    QStringLiteral("Дискрет. входов"),
    QStringLiteral("Аналог. входов"),
    QStringLiteral("Аналог. выходов"),
    QStringLiteral("Реле"),
    QStringLiteral("Сторожевой таймер"),
    QStringLiteral("ПИД"),
    QStringLiteral("Дисплей"),
    QStringLiteral("Фильтры"),
    QStringLiteral("Тригеры")
};

const QString CanModulNames[8] = {
    QStringLiteral("KXS-16DO-CAN"), QStringLiteral("KXS-16DI-CAN"),
    QStringLiteral("KXS-8AI-CAN"), QStringLiteral("KXS-8AI-I-CAN"),
    QStringLiteral("KXS-8R-CAN"), QStringLiteral("KXS-4AO-CAN"),
    QStringLiteral("KXS-4RTD-CAN"), QStringLiteral("KXS-8TI-CAN")
};

// Built at start-up from UpdateHost, a plain character array that is ready before any string is
// constructed. The text ends in a slash, so a file name can follow directly.
const QString UpdateUrl = QStringLiteral("https://") + QLatin1String(UpdateHost)
        + QStringLiteral("/images/editor/downloads/software/updates/");

const QString UpdateFile = QStringLiteral("update.json");

const QString MakerSite = QStringLiteral("https://www.corvane.example");
