#include "ClassFrames.h"

#include "DatasetFieldDef.h"

#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

const QString kClassTypeError = QStringLiteral("read stream class type error!");

// The factories by class id. The layout list is built in: it lives in this layer and
// must be creatable wherever a stream is dispatched, also before start-up ran. The
// other classes register themselves. Guarded because a worker thread may read streams
// while the user-interface thread registers.
struct StreamClassRegistry {
    std::mutex mutex;
    std::vector<std::pair<QUuid, StreamObjectFactory>> factories;

    StreamClassRegistry()
    {
        factories.emplace_back(ClassId::DatasetFieldDefList,
                               [] { return std::make_unique<TDatasetFieldDefList>(); });
    }
};

StreamClassRegistry& Registry()
{
    static StreamClassRegistry registry;
    return registry;
}

} // namespace

void WriteClassHeader(const QUuid& classId, StreamWriter& writer)
{
    writer.writeInteger(kClassBeginMark);
    writer.writeGuid(classId);
}

void ReadClassHeader(const QUuid& classId, StreamReader& reader)
{
    if (reader.readInteger() != kClassBeginMark)
        throw EReadError(kClassTypeError);
    if (reader.readGuid() != classId)
        throw EReadError(kClassTypeError);
}

bool TestClassHeader(const QUuid& classId, StreamReader& reader)
{
    // A probe: whatever is there instead of a header (another tag, too few bytes) is
    // "no match", never an error.
    try {
        if (reader.readInteger() != kClassBeginMark)
            return false;
        return reader.readGuid() == classId;
    } catch (const EReadError&) {
        return false;
    }
}

void WriteClassEnd(StreamWriter& writer)
{
    writer.writeInteger(kClassEndMark);
}

void ReadClassEnd(StreamReader& reader, const QString& className)
{
    if (reader.readInteger() != kClassEndMark)
        throw EReadError(QStringLiteral("read stream class end error!class=") + className);
}

QUuid ReadClassId(StreamReader& reader)
{
    if (reader.readInteger() != kClassBeginMark)
        throw EReadError(kClassTypeError);
    return reader.readGuid();
}

void RegisterStreamClass(const QUuid& classId, StreamObjectFactory factory)
{
    StreamClassRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    for (auto& entry : registry.factories) {
        if (entry.first == classId) {
            entry.second = std::move(factory);
            return;
        }
    }
    registry.factories.emplace_back(classId, std::move(factory));
}

std::unique_ptr<IStreamObject> CreateByClassId(const QUuid& classId)
{
    StreamObjectFactory factory;
    {
        StreamClassRegistry& registry = Registry();
        const std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.factories) {
            if (entry.first == classId) {
                factory = entry.second;
                break;
            }
        }
    }
    std::unique_ptr<IStreamObject> object = factory ? factory() : nullptr;
    if (!object)
        throw EReadError(QStringLiteral("Unkown class id,id=") + GuidText(classId));
    return object;
}

} // namespace kelvane
