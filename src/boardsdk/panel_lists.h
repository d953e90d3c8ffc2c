#pragma once

// Reading the lists inside panel answers.

#include "common/json.h"
#include "common/record.h"

#include <QList>

namespace kestivo::boardsdk {

/// Every element of a list read as T; a value that is not a list fails.
template <typename T> QList<T> readList(const Json& list)
{
    if (!list.is_array())
        record::fail("expected a list, got " + record::typeOfJson(list).toStdString());
    QList<T> out;
    for (const Json& element : list)
        out.append(T::fromJson(element));
    return out;
}

/// As readList, but null or absent gives an empty list.
template <typename T> QList<T> readListOrEmpty(const Json& value)
{
    return value.is_null() ? QList<T>() : readList<T>(value);
}

/// The list of a page answer: a list itself, or a page map holding it under
/// its own "data" (absent: empty); anything else gives an empty list.
template <typename T> QList<T> readPage(const Json& data)
{
    if (data.is_array())
        return readList<T>(data);
    if (data.is_object())
        return readListOrEmpty<T>(data.value("data", Json()));
    return {};
}

} // namespace kestivo::boardsdk
