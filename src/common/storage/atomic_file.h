#pragma once

// Replacing a file without ever losing it: the new content goes into a
// temporary file beside the target (created owner-only), is flushed to disk
// and then renamed over the target in one step, so a crash at any point leaves
// either the old or the new file whole. Writes queued through
// AtomicWriteQueue run one after another per path, off the UI thread.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/types.h>

namespace kestivo {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes `bytes` to `path` as described above, with the given file mode.
/// Throws FileWriteError; the target is then unchanged and no temporary file
/// is left behind.
void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

/// The same for a file that must not be replaced once it is there: false
/// (and nothing written) when `path` already exists, even when another
/// process creates it at the same moment.
bool createFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

/// Removes the temporary files that interrupted writes of `path` left beside
/// it (the target itself is always whole). Files younger than a minute are
/// kept: another writer may still be at work. Returns how many went.
int removeStaleTemporaryFiles(const QString& path);

/// For tests only: called after a temporary file is on disk and before the
/// rename, on the writing thread. Null (the default) for none.
void setBeforeRenameHookForTests(void (*hook)());

template <typename T> class Completer;

class AtomicWriteQueue {
public:
    static AtomicWriteQueue& instance();

    /// Runs the write after every earlier write to the same file has ended,
    /// however its path was spelt (an earlier failure does not stop it), and
    /// passes its own error on.
    QCoro::Task<> write(QString path, QByteArray bytes, mode_t mode = 0600);
    /// The same, for content that is made only once this write's turn has
    /// come (such as a body to be encrypted with a key still loading): the
    /// place in the queue is taken at the call, so writes keep call order
    /// however long the content takes. An error of `content` is this write's.
    QCoro::Task<> write(QString path, std::function<QCoro::Task<QByteArray>()> content, mode_t mode = 0600);

    /// Paths with writes queued or running.
    int pendingPaths() const { return m_queue.size(); }

private:
    QHash<QString, std::shared_ptr<Completer<bool>>> m_queue;
};

} // namespace kestivo
