#pragma once

// The notice family: the panel's announcements for the signed-in user.

#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

namespace kestivo::boardsdk {

/// One notice. A member of the wrong kind fails the whole list: a notice the
/// panel garbled is not shown half-read.
struct NoticeModel {
    qint64 id = 0;
    QString title;
    QString content;
    bool show = false;
    std::optional<QString> imgUrl;
    std::optional<QStringList> tags;
    /// Unix seconds.
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    KESTIVO_RECORD(NoticeModel, KESTIVO_REQUIRED(id), KESTIVO_REQUIRED(title), KESTIVO_REQUIRED(content),
                   KESTIVO_FIELD_CODEC(show, "show", record::IntFlagCodec<>), KESTIVO_FIELD_AS(imgUrl, "img_url"),
                   KESTIVO_FIELD(tags), KESTIVO_FIELD_AS(createdAt, "created_at"),
                   KESTIVO_FIELD_AS(updatedAt, "updated_at"))
};

class NoticeApi {
public:
    virtual ~NoticeApi() = default;
    /// Every page's notices in the panel's order (newest first), each id once.
    virtual QCoro::Task<QList<NoticeModel>> getNotices() = 0;
};

} // namespace kestivo::boardsdk
