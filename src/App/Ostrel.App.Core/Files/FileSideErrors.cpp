/*
 * Builds the coded errors of the file sides: a stable code, a French fallback text and, where the
 * text holds a variable part, that part again as an argument. LocalFileSide puts them into its
 * result records rather than throwing them.
 */
#include "FileSideErrors.h"

namespace Ostrel::App::Core::Files {

using Contracts::Texts::CodedText;

CodedText FileSideErrors::FolderUnreadable()
{
    return CodedText(QStringLiteral("folder_unreadable"), QStringLiteral("Dossier illisible."));
}

CodedText FileSideErrors::FolderTooLarge(int limit)
{
    // The same digits go into the text and the argument list: a limit of 500 gives "plus de 500"
    // and the argument "500".
    const QString argument = QString::number(limit);
    return CodedText(QStringLiteral("folder_too_large"),
        QStringLiteral("Ce dossier contient trop d'éléments pour être copié en une fois (plus de %1).").arg(argument),
        QStringList { argument });
}

CodedText FileSideErrors::FileNameInvalid()
{
    return CodedText(QStringLiteral("file_name_invalid"),
        QStringLiteral("Nom refusé : il ne peut contenir ni « / » ni « \\ », ni être « . » ou « .. »."));
}

CodedText FileSideErrors::FileNameTaken()
{
    return CodedText(QStringLiteral("file_name_taken"), QStringLiteral("Un élément de ce nom existe déjà dans ce dossier."));
}

CodedText FileSideErrors::EntryNotChangeable()
{
    return CodedText(QStringLiteral("entry_not_changeable"),
        QStringLiteral("Cet élément ne peut pas être modifié (il n'existe plus, ou il est caché ou protégé)."));
}

CodedText FileSideErrors::MoveIntoItself()
{
    return CodedText(QStringLiteral("move_into_itself"), QStringLiteral("Un dossier ne peut pas être déplacé dans lui-même."));
}

CodedText FileSideErrors::TrashUnavailable()
{
    return CodedText(QStringLiteral("trash_unavailable"),
        QStringLiteral("La Corbeille ne peut pas recevoir cet élément : il peut être supprimé définitivement."));
}

CodedText FileSideErrors::OperationFailed(const QString& message)
{
    // The message is put in by a single arg call, so a "%1" inside the message itself stays as it
    // is.
    return CodedText(QStringLiteral("file_operation_failed"), QStringLiteral("Opération impossible (%1).").arg(message),
        QStringList { message });
}

} // namespace Ostrel::App::Core::Files
