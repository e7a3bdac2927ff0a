#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// A text file whose bytes do not all read in the encoding it is read in (a
// file written in windows-1251 read as UTF-8) shows each unread byte as a
// replacement character. Both files the user keeps by hand, the register
// map and the module list, say so when they open, in the same words, and
// write such bytes back as they were.

// Empty when every byte of `bytes` reads back in `codec` as it stands;
// otherwise what the user is told: the encoding and the line (from 1) of
// the first byte that does not.
QString unreadableNote(QTextCodec *codec, const QByteArray &bytes);
