#include "../FuzzCheck.h"
#include "contracts/Screen/ClipboardImageProtocol.h"

#include <QtEndian>

using namespace Ostrel::Contracts::Screen;

// The input is a sequence of lines. A line starting with "{" is a message for
// the reader; any other line of at least 8 bytes is a chunk made by hand, so
// that the assembler also meets chunks no reader would pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QUuid ids[2] = { QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")),
                                  QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555")) };
    ClipboardImageAssembler assembler;
    QByteArrayView rest = FuzzBytes(data, size);
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);

        ClipboardImageChunk chunk;
        if (line.startsWith('{')) {
            if (!ClipboardImageProtocol::TryParse(line, chunk))
                continue;
        } else if (line.size() >= 8) {
            const auto* p = reinterpret_cast<const uchar*>(line.data());
            chunk.Id = ids[p[0] & 1];
            chunk.Index = static_cast<int8_t>(p[1]);
            chunk.Count = static_cast<int8_t>(p[2]);
            chunk.Size = qFromLittleEndian<qint32>(p + 3);
            chunk.Hash = ClipboardImageProtocol::Hash(line.sliced(8));
            chunk.Data = line.sliced(8).toByteArray();
        } else {
            continue;
        }
        if (auto image = assembler.Add(chunk)) {
            FUZZ_CHECK(ClipboardImageProtocol::IsShareable(*image));
            FUZZ_CHECK(ClipboardImageProtocol::Hash(*image) == chunk.Hash);
            FUZZ_CHECK(image->size() == chunk.Size);
        }
    }
    return 0;
}
