#pragma once

// Counts what a window's scene graph holds as the renderer sees it: every
// frame the renderer walks the whole node tree, and each drawable node it
// reaches costs a visit whether or not its pixels change. Nodes under a
// blocked subtree (an item hidden or at opacity 0) are counted apart: the
// renderer skips them.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGNode>

#include <memory>

namespace kestivo::test {

struct SceneCensus {
    int nodes = 0; ///< every node the renderer reaches (the probe's own two among them)
    int drawable = 0; ///< geometry (rectangles, images, glyph runs) and render nodes it reaches
    int blocked = 0; ///< nodes below a blocked subtree, skipped by the renderer
    bool taken = false;
};

namespace detail {

inline void countNodes(const QSGNode* node, SceneCensus& census, bool blocked)
{
    for (const QSGNode* n = node; n; n = n->nextSibling()) {
        const bool under = blocked || n->isSubtreeBlocked();
        if (under) {
            ++census.blocked;
        } else {
            ++census.nodes;
            if (n->type() == QSGNode::GeometryNodeType || n->type() == QSGNode::RenderNodeType)
                ++census.drawable;
        }
        countNodes(n->firstChild(), census, under);
    }
}

/// An empty item whose own node finds the scene's root while the render
/// thread syncs, when the tree is complete and nothing else touches it.
class SceneProbe : public QQuickItem {
public:
    explicit SceneProbe(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setFlag(ItemHasContents);
    }
    SceneCensus census;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        if (!old)
            return new QSGNode; // draws nothing; parented after this returns
        const QSGNode* top = old;
        while (top->parent())
            top = top->parent();
        SceneCensus found;
        countNodes(top, found, false);
        found.taken = true;
        census = found;
        return old;
    }
};

} // namespace detail

/// The census of `window` at its next two frames (the probe's node is placed
/// at the first, the tree read at the second).
inline SceneCensus takeSceneCensus(QQuickWindow* window)
{
    auto probe = std::make_unique<detail::SceneProbe>(window->contentItem());
    for (int frame = 0; frame < 2; ++frame) {
        probe->update();
        bool swapped = false;
        const auto watching = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
        const QDeadlineTimer deadline(2000);
        while (!swapped && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QObject::disconnect(watching);
    }
    return probe->census;
}

} // namespace kestivo::test
