#pragma once

// One announcement of the panel.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "common/record.h"

#include <QStringList>

namespace kestivo::account {

struct DomainNotice {
    qint64 id = 0;
    QString title;
    QString content;
    QStringList imageUrls;
    /// Order matters: notices with the same tags in another order differ.
    QStringList tags;
    bool isVisible = false;
    DateTime createdAt;
    DateTime updatedAt;
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainNotice, KESTIVO_FIELD(id), KESTIVO_FIELD(title), KESTIVO_FIELD(content),
                   KESTIVO_FIELD(imageUrls), KESTIVO_FIELD(tags), KESTIVO_FIELD(isVisible),
                   KESTIVO_FIELD_CODEC(createdAt, "createdAt", IsoDateCodec),
                   KESTIVO_FIELD_CODEC(updatedAt, "updatedAt", IsoDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

} // namespace kestivo::account
