#pragma once

// The part of the article page the web view covers. The view itself is a
// native window of the web-content module placed over this item; the item
// asks for it once it is active (the document is ready) and in a window.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ArticlePageModel;

class ArticleWebArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestivo::ArticlePageModel* model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)

public:
    explicit ArticleWebArea(QQuickItem* parent = nullptr);

    ArticlePageModel* model() const { return m_model; }
    void setModel(ArticlePageModel* model);
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void modelChanged();
    void activeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void attachOnce();

    QPointer<ArticlePageModel> m_model;
    bool m_active = false;
    bool m_attached = false;
};

} // namespace kestivo
