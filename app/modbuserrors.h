#pragma once

#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QString>

class QModbusReply;

// The texts the user reads for a failed Modbus request. Qt's own error
// strings are English; the user sees ours, and Qt's text goes only into
// the run log (`withQtText`), where it helps whoever reads the log.

// Set by the serial line's gate on a failed reply: what came from the
// module instead of an answer that fits the request (a text), and that the
// request itself never went out (the module answered no settling try).
inline constexpr char ReplyMismatchProperty[] = "kxAnswerMismatch";
inline constexpr char ReplyNotSentProperty[] = "kxNotSent";
// Why a request never went out (the value of ReplyNotSentProperty): its
// module answered nothing, answered only after the time-out, answered what
// could have been late answers to earlier requests, waits for its late
// answers (ReplyWaitMsProperty: how long at most), or answered nothing
// since the request was asked but did shortly before it
// (ReplyLastAnswerMsProperty: how long ago), or answered nothing since it
// was asked but sent late answers within the bound of lateness before
// (ReplyLastAnswerMsProperty: how long ago the last of them came).
enum class NotSentWhy { Silent = 1, Late, Unproved, Waiting, Unanswered, Slow };
inline constexpr char ReplyWaitMsProperty[] = "kxWaitMs";
inline constexpr char ReplyLastAnswerMsProperty[] = "kxLastAnswerMs";
// Set on a request that timed out after an answer of its shape from its
// module came within a broken frame that started as an answer of another
// module (the value: that module's address), and was not taken.
inline constexpr char ReplyHiddenProperty[] = "kxAnswerHidden";

// Our text of `error` ("Modbus-Ошибка таймаута", ...).
QString modbusErrorText(QModbusDevice::Error error);
// The text of a failed reply: its error's text; a Modbus exception adds
// its code (lower-case hexadecimal, "ff" when the response carries none).
// A request that never went out, or was answered with what does not fit
// it, is told as such.
QString modbusErrorText(const QModbusReply *reply);
// The exception code of a reply the module answered with an exception
// (a protocol error): 0xff when the answer carries none; -1 for any other
// reply.
int modbusExceptionCode(const QModbusReply *reply);
// Whether an exception answer of `code` says the request was not carried
// out: illegal function, address or value (1, 2, 3), the module busy (6),
// the gateway without a path (0x0A). Any other code leaves it open: a
// failure of the module (4), a request taken and still under way (5), a
// gateway that heard no answer after passing it on (0x0B).
bool exceptionRefuses(int code);
// What an exception answer of `code` to a write says of it, when it does
// not refuse it ("шлюз не получил ответа от модуля, модуль мог принять
// запрос"); empty for one that refuses it.
QString exceptionMeaning(int code);
// The text of the last error of `device` (a request it refused).
QString modbusErrorText(const QModbusDevice *device);
// `text` followed by Qt's own error string, for the run log.
QString withQtText(const QString &text, const QString &qtText);
// Why the answer to a write that finished without error does not confirm
// `written`, or an empty text when it does. A write is confirmed only by
// an answer of its own function that names the register and value written
// (functions 5 and 6) or the start and count (15 and 16): over a serial
// line Qt matches an answer by slave and function alone, so a late echo
// of another write would otherwise pass for this one's.
QString writeEchoMismatch(const QModbusReply *reply, const QModbusDataUnit &written);
