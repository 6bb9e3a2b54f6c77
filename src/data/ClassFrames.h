// Class frames of the component stream: every object that can stand alone in a stream
// is written as the begin mark 1973, its 16-byte class id, (for versioned classes) the
// version, its body and the end mark 1981. The class ids are file format.
#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace kelvane {

class StreamReader;
class StreamWriter;

// File format: frame marks and class ids. Never change these values.
constexpr qint32 kClassBeginMark = 1973;
constexpr qint32 kClassEndMark = 1981;
constexpr int kStreamVersion = 1;

namespace ClassId {
inline const QUuid StoredRecord{"{949152D8-7D47-4321-929C-DA434C0D4E51}"};
inline const QUuid ErrorEntry{"{F3482FD5-7A8D-49D7-8A47-8500E14A18D5}"};
inline const QUuid ErrorGroup{"{C77E8F95-5C19-489E-8B9A-DFE0A8E3732F}"};
inline const QUuid DatasetFieldDefList{"{67EEDC05-210B-4662-A9A3-4530CD5FFD89}"};
inline const QUuid FieldMetadataList{"{A190D2EB-0D12-4E80-9390-4C5E64E768BF}"};
inline const QUuid ErrorList{"{82DDB352-A62D-46B2-AE4B-32EC85A015C1}"};
inline const QUuid IndexMetadata{"{0A6E0F71-C724-43F2-9D21-634218053875}"};
inline const QUuid IndexMetadataList{"{47EF3AF4-5521-4978-9940-3090E674D7D8}"};
} // namespace ClassId

void WriteClassHeader(const QUuid& classId, StreamWriter& writer);
// Raises "read stream class type error!" when the mark or the id differ (the id is not
// read when the mark is wrong).
void ReadClassHeader(const QUuid& classId, StreamReader& reader);
// The same reads without raising: false when the mark or the id differ, also when the
// stream holds another tag or ends before a whole header.
bool TestClassHeader(const QUuid& classId, StreamReader& reader);
void WriteClassEnd(StreamWriter& writer);
// Raises "read stream class end error!class=%s" with the class name.
void ReadClassEnd(StreamReader& reader, const QString& className);
// Reads the begin mark and the class id (for dispatch on the id); raises
// "read stream class type error!" when the mark is wrong.
QUuid ReadClassId(StreamReader& reader);

// Objects that can be created from their class id at a dispatch point.
class IStreamObject {
public:
    virtual ~IStreamObject() = default;
    virtual QString ClassName() const = 0;
    // Reads the object's form; when headerRead is true the mark and id were consumed.
    virtual void loadFromStream(StreamReader& reader, bool headerRead) = 0;
    virtual void saveToStream(StreamWriter& writer) const = 0;
};

using StreamObjectFactory = std::function<std::unique_ptr<IStreamObject>()>;
// Each streamable class registers its factory once (at start-up or on first use).
void RegisterStreamClass(const QUuid& classId, StreamObjectFactory factory);
// A new empty object for a registered id; else raises "Unkown class id,id=%s".
std::unique_ptr<IStreamObject> CreateByClassId(const QUuid& classId);

} // namespace kelvane
