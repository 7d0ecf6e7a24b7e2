#pragma once

#include "contracts/Texts/CodedText.h"

#include <QString>

namespace Ostrel::App::Core::Files {

// The coded errors the sides produce themselves; their fallbacks are French.
class FileSideErrors {
public:
    using CodedText = Contracts::Texts::CodedText;

    static CodedText FolderUnreadable();
    // The walk limit as its argument.
    static CodedText FolderTooLarge(int limit);
    static CodedText FileNameInvalid();
    static CodedText FileNameTaken();
    static CodedText EntryNotChangeable();
    static CodedText MoveIntoItself();
    static CodedText TrashUnavailable();
    // The system's message as its argument.
    static CodedText OperationFailed(const QString& message);
};

} // namespace Ostrel::App::Core::Files
