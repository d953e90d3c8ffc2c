#pragma once

// The public image host that ticket screenshots go to, on the stand-in's
// port: uploads with the configured key (an unknown key is the host's 400),
// and the uploaded pictures served back.
//
//   POST /1/upload?key=K   form field "image": base64 of the file
//   GET  /i/<n>.png        a picture uploaded before
//   /_sim/image-host[?mode=ok|http400|refused|refused-bare|slow][&key=K][&address=A]
//       sets the behaviour or the expected key; answers with the uploads
//       counted, the last upload's query as it came and its decoded size.
//
// "slow" answers after 31 s, past any client's 30 s box.

#include "panel_reply.h"

#include <QHttpServerRequest>
#include <QList>

#include <optional>

namespace sim {

struct ImageHostAnswer {
    PanelReply reply;
    int delayMs = 0;
};

class ImageHostRoutes {
public:
    /// The key of the stand-in's configuration document.
    static constexpr const char* kDefaultKey = "imgbb-api-key-0001";
    /// Pictures kept; older ones are forgotten.
    static constexpr int kKept = 16;

    std::optional<ImageHostAnswer> serve(const QHttpServerRequest& request);
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);

private:
    enum class Mode { ok, http400, refused, refusedBare, slow };
    ImageHostAnswer upload(const QHttpServerRequest& request);

    Mode m_mode = Mode::ok;
    /// Set: an upload answers this address as it is (empty: its own).
    QString m_address;
    QString m_key = QString::fromLatin1(kDefaultKey);
    QList<std::pair<int, QByteArray>> m_pictures;
    int m_next = 1;
    int m_uploads = 0;
    QString m_lastQuery;
    qint64 m_lastSize = 0;
};

} // namespace sim
