// A job queue that outlives the process: each run adds jobs or takes them,
// oldest first, whatever run added them.
//   queue add "first job" "second job"
//   queue take

#include <ZrCore/zrqueue.h>
#include <ZrCore/zrqueueitemiface.h>

#include <QCoreApplication>
#include <QTextStream>

namespace {

// What a queue carries: it keeps the item's text only. The interface is in
// the global namespace.
class Job : public ZrQueueItemIface
{
public:
    explicit Job(const QString& text) : m_text(text) {}
    QString serialize() const override { return m_text; }

private:
    QString m_text;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    QTextStream out(stdout);

    // Up to 100 jobs wait in memory, the rest in cache files in the folder
    // "jobs"; the global pool writes them all there when the process ends.
    Zr::ZrQueuePool* pool = Zr::ZrQueuePool::globalInstance();
    pool->add("jobs", 100, "jobs");
    if (pool->isThereError()) {
        out << "No queue: " << pool->lastErrorStr() << "\n";
        return 1;
    }
    // A name the pool does not hold gives its dummy queue, with a warning in
    // the log: check the name.
    Zr::ZrQueue* jobs = pool->queue("jobs");

    if (arguments.value(0) == "add") {
        for (const QString& text : arguments.mid(1)) {
            const Job job(text);
            // The id and type travel with the item, for the taker.
            if (!jobs->enqueueItem(&job, "example", "text")) {
                out << "Not queued: " << jobs->lastErrorStr() << "\n";
                return 1;
            }
            out << "queued: " << text << "\n";
        }
        return 0;
    }

    QString text;
    QString uuid = jobs->dequeueItem(text);
    while (!uuid.isEmpty()) {
        out << "took: " << text << "\n";
        // Done: the job is removed for good. With false it would go back to
        // its place, for the next taker.
        jobs->updateItem(uuid, true);
        uuid = jobs->dequeueItem(text);
    }
    return 0;
}
