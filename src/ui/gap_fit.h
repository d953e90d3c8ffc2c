#pragma once

// How much of a column's gaps stay so that its content fits its space: the
// gaps keep their full size while the content fits, and give way together,
// down to a least share, when it does not; past that the column scrolls.
// The column binds `content` to its laid-out height and sizes each gap by
// `share`; as its height follows the gaps only on its next layout, the
// share is worked out from what the height holds besides the gaps.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class GapFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The height the content may take.
    Q_PROPERTY(qreal available READ available WRITE setAvailable NOTIFY inputsChanged FINAL)
    /// The content's height as laid out now, its gaps at `share`.
    Q_PROPERTY(qreal content READ content WRITE setContent NOTIFY inputsChanged FINAL)
    /// The sum of the gaps at their full size.
    Q_PROPERTY(qreal gaps READ gaps WRITE setGaps NOTIFY inputsChanged FINAL)
    /// The share of each gap that always stays.
    Q_PROPERTY(qreal least READ least WRITE setLeast NOTIFY inputsChanged FINAL)
    /// The share of its full size each gap takes, from `least` to 1.
    Q_PROPERTY(qreal share READ share NOTIFY shareChanged FINAL)

public:
    using QObject::QObject;

    qreal available() const { return m_available; }
    void setAvailable(qreal value) { setInput(m_available, value); }
    qreal content() const { return m_content; }
    void setContent(qreal value) { setInput(m_content, value); }
    qreal gaps() const { return m_gaps; }
    void setGaps(qreal value) { setInput(m_gaps, value); }
    qreal least() const { return m_least; }
    void setLeast(qreal value) { setInput(m_least, value); }
    qreal share() const { return m_share; }

Q_SIGNALS:
    void inputsChanged();
    void shareChanged();

private:
    void setInput(qreal& field, qreal value);
    void refit();

    qreal m_available = 0;
    qreal m_content = 0;
    qreal m_gaps = 0;
    qreal m_least = 0.3;
    qreal m_share = 1;
};

} // namespace kestivo
