#pragma once

#include <QStringList>
#include <QStringView>

namespace Ostrel::Contracts::Files {

// The message types of the file link.
class FileControlTypes {
public:
    static constexpr QStringView Hello = u"hello";
    static constexpr QStringView Offer = u"offer";
    static constexpr QStringView Accept = u"accept";
    static constexpr QStringView Reject = u"reject";
    static constexpr QStringView Cancel = u"cancel";
    static constexpr QStringView End = u"end";
    static constexpr QStringView Done = u"done";
    static constexpr QStringView Error = u"error";
    static constexpr QStringView Fetch = u"fetch";
    static constexpr QStringView List = u"list";
    static constexpr QStringView Browse = u"browse";
    static constexpr QStringView Walk = u"walk";
    static constexpr QStringView Folders = u"folders";
    static constexpr QStringView Mkdir = u"mkdir";
    static constexpr QStringView Rename = u"rename";
    static constexpr QStringView Move = u"move";
    static constexpr QStringView Delete = u"delete";
    static constexpr QStringView Ok = u"ok";

    static bool IsKnown(QStringView type);
    // The four remote file operations (exact comparison); false for a null text.
    static bool IsOperation(QStringView type);
};

// The receiver's known save folders, in this order.
class FileDestinations {
public:
    static constexpr QStringView Desktop = u"desktop";
    static constexpr QStringView Downloads = u"downloads";
    static constexpr QStringView Documents = u"documents";
    // Handed over through the clipboard; not one of the save folders.
    static constexpr QStringView Clipboard = u"clipboard";

    static const QStringList& Names();
};

} // namespace Ostrel::Contracts::Files
