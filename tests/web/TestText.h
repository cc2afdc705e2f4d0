#pragma once

#include "platform/TextCodec.h"

#include <QByteArray>

#include <string>

// Byte views for the web tests' tables.
inline QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}
// GBK bytes of a UTF-8 literal, so that the tables can be read.
inline QByteArray gbk(const char* utf8)
{
    return bytes(nimra::text::utf8ToGbk(utf8));
}
