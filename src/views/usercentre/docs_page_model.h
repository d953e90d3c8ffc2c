#pragma once

// The knowledge base: the panel's articles in the user's language, one
// section per category. A refresh keeps the list on screen; a failure with
// a list shown keeps that list; a failure without one shows the load-failure
// view. A list fetched again for another account replaces the list with the
// progress indicator until it arrives.

#include "common/async/async_holder.h"
#include "common/json.h"
#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "common/required.h"
#include "usercentre/docs_articles.h"
#include "views/signin/load_failed_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

/// An asynchronous panel value as the pages read it.
struct PanelValueSource {
    std::shared_ptr<reactive::Value<AsyncValue<Json>>> node;
    /// The value, read when none has been (or since the last invalidation).
    std::function<QCoro::Task<Json>()> future;
    std::function<void()> invalidate;
};

/// Starts the read of a source; its failure shows in the source's value.
void loadPanelValue(const PanelValueSource& source);
/// The knowledge base's load-failure view for a source's failure; its retry
/// reads the source again.
LoadFailedModel* docsLoadFailed(const PanelValueSource& source, const std::exception_ptr& error,
                                std::function<QCoro::Task<NetDiagnosis>()> diagnose, QObject* parent);
/// Invalidates the source and reads it again; a failure goes to the caller.
QCoro::Task<> readAgain(PanelValueSource source);

struct DocsPageDeps {
    /// The article list of a language code.
    Required<PanelValueSource(const QString& language)> articles;
    /// The interface language the user chose, if any.
    Required<std::optional<QString>()> chosenLocale;
    // optional: the system locale when empty (tests pick the platform's language)
    usercentre::PlatformLocale platformLocale = {};
    Required<void(const usercentre::KnowledgeArticle&)> openArticle;
    /// The panel reachability check of the load-failure view.
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
};

class DocsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// "loading", "failed", "empty" or "list".
    Q_PROPERTY(QString face READ face NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    /// One map a category: name, articles (maps: section, row, title, date).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    explicit DocsPageModel(DocsPageDeps deps, QObject* parent = nullptr);
    ~DocsPageModel() override;

    QString face() const;
    bool loading() const { return m_loading; }
    QVariantList sections() const { return m_sections; }
    LoadFailedModel* loadFailed() const { return m_loadFailed; }
    QString language() const { return m_language; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(int section, int row);

Q_SIGNALS:
    void changed();

private:
    void update(const AsyncValue<Json>& value);
    void show(const QList<usercentre::KnowledgeArticle>& articles);

    DocsPageDeps m_deps;
    QString m_language;
    PanelValueSource m_source;
    reactive::Subscription m_watch;
    usercentre::ArticleGroups m_groups;
    QVariantList m_sections;
    bool m_hasList = false;
    bool m_loading = true;
    bool m_refreshing = false;
    QPointer<LoadFailedModel> m_loadFailed;
};

} // namespace kestivo
