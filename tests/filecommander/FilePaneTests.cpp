/*
 * Drives one pane's view model against a scripted side, so that the tests decide when each listing
 * is answered and in which order. A test either sets side->Immediate, which answers a load on the
 * spot, or leaves the loads pending and answers them by index. The folder, rows, message, busy
 * flag and load generation are then read back from the pane. The side is shared between the
 * fixture and the pane, which lets a test answer a request that the pane has already given up.
 */
#include "CommanderFixture.h"

#include "App/Ostrel.App.Core/Files/SidePaths.h"
#include "localization/Plural.h"

#include <QSignalSpy>

using namespace CommanderTests;

namespace {

// The fixture keeps its own reference to the side. SetUnavailable makes the pane drop its
// reference, and the test must still be able to answer the pending request after that.
class FilePaneTest : public ::testing::Test {
protected:
    FilePaneTest()
    {
        // The expected messages below are written in English, so the language is fixed before the
        // pane produces any text.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        pane.SetSide(side);
    }
    static QStringList Names(const FilePaneViewModel& pane)
    {
        QStringList names;
        for (const auto& row : pane.Rows()->Rows())
            names.append(row->Name());
        return names;
    }
    // The third field carries an error and the last one stays empty, so this helper builds
    // successful listings. Errors are built by hand in the test that needs them.
    static FolderListing Listing(std::optional<QString> folder, QList<FolderEntry> entries)
    {
        return FolderListing { std::move(folder), std::move(entries), std::nullopt, std::nullopt };
    }

    std::shared_ptr<HeldSide> side = std::make_shared<HeldSide>();
    FilePaneViewModel pane { QStringLiteral("Customer's computer"), true };
};

} // namespace

TEST_F(FilePaneTest, OnlyTheNewestLoadReachesTheRowsAndClearsBusy)
{
    QSignalSpy loaded(&pane, &FilePaneViewModel::Loaded);
    auto first = pane.LoadAsync(QStringLiteral("C:\\A"));
    auto second = pane.LoadAsync(QStringLiteral("C:\\B"));
    // Both requests must be waiting before either is answered, because Answer takes an index in
    // the order of the requests.
    ASSERT_EQ(side->PendingCount(), 2);
    EXPECT_TRUE(pane.IsBusy());

    // Index 1 is the later request, for C:\B. Answering it first leaves index 0 pointing at the
    // older one, which is answered further down.
    side->Answer(1, Listing(QStringLiteral("C:\\B"), { File(QStringLiteral("b.txt"), QStringLiteral("C:\\B\\b.txt")) }));
    OstrelTest::Run(std::move(second));
    EXPECT_EQ(Names(pane), (QStringList { QStringLiteral(".."), QStringLiteral("b.txt") }));
    EXPECT_FALSE(pane.IsBusy());

    // The older listing arrives last: dropped, and it touches no flag.
    pane.SetIsBusy(true);
    // Busy was raised by hand just above. If the outdated answer cleared the flag or replaced the
    // rows, the checks below would show it.
    side->Answer(0, Listing(QStringLiteral("C:\\A"), { File(QStringLiteral("a.txt"), QStringLiteral("C:\\A\\a.txt")) }));
    OstrelTest::Run(std::move(first));
    EXPECT_EQ(pane.Folder(), QStringLiteral("C:\\B"));
    EXPECT_EQ(Names(pane), (QStringList { QStringLiteral(".."), QStringLiteral("b.txt") }));
    EXPECT_TRUE(pane.IsBusy());
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(FilePaneTest, ListingsErrorsAndEmptyFolders)
{
    // A null path stands for the top-level list. A path other than the two named ones gets the
    // same three entries: a folder, a dated file and an undated file.
    side->Immediate = [](const std::optional<QString>& path) {
        if (!path)
            return FolderListing { std::nullopt, {}, std::nullopt, std::nullopt };
        if (*path == QLatin1String("C:\\Locked"))
            return FolderListing { path, {}, CodedText(QStringLiteral("test_locked"), QStringLiteral("Dossier illisible.")),
                                   std::nullopt };
        if (*path == QLatin1String("C:\\Empty"))
            return FolderListing { path, {}, std::nullopt, std::nullopt };
        FolderEntry dated = File(QStringLiteral("dated.txt"), QStringLiteral("C:\\Full\\dated.txt"), 2048);
        dated.Modified = QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
        return FolderListing { path, { Folder(QStringLiteral("Sub"), QStringLiteral("C:\\Full\\Sub")), dated,
                                       File(QStringLiteral("undated.txt"), QStringLiteral("C:\\Full\\undated.txt")) },
                               std::nullopt, std::nullopt };
    };

    OstrelTest::Run(pane.LoadAsync(QStringLiteral("C:\\Full")));
    const auto& rows = pane.Rows()->Rows();
    // Three entries plus the ".." row in front make four.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], FileRowViewModel::Parent());
    EXPECT_EQ(rows[0]->Icon(), QStringLiteral("dossier-parent"));
    EXPECT_EQ(rows[1]->Icon(), QStringLiteral("dossier"));
    EXPECT_EQ(rows[1]->SizeLabel(), QString());
    EXPECT_EQ(rows[2]->Icon(), QStringLiteral("fichier"));
    EXPECT_EQ(rows[2]->SizeLabel(), Ostrel::Localization::FileSize::Format(2048));
    // The date label is checked for being present and holding the year, which leaves the rest of
    // its format open.
    EXPECT_FALSE(rows[2]->ModifiedLabel().isEmpty());
    EXPECT_TRUE(rows[2]->ModifiedLabel().contains(QStringLiteral("2024")));
    EXPECT_EQ(rows[3]->ModifiedLabel(), QString());
    EXPECT_FALSE(pane.HasMessage());

    // An error keeps the rows and the folder, in the error style.
    QSignalSpy loaded(&pane, &FilePaneViewModel::Loaded);
    // The spy was created after the first load, so its count of 0 speaks for the failed load
    // alone.
    OstrelTest::Run(pane.LoadAsync(QStringLiteral("C:\\Locked")));
    EXPECT_EQ(pane.Rows()->Rows().size(), 4);
    EXPECT_EQ(pane.Folder(), QStringLiteral("C:\\Full"));
    EXPECT_EQ(pane.Message(), QStringLiteral("Dossier illisible."));
    EXPECT_TRUE(pane.IsMessageError());
    EXPECT_EQ(loaded.count(), 0);

    // An empty folder: the ".." row and the information line.
    OstrelTest::Run(pane.LoadAsync(QStringLiteral("C:\\Empty")));
    EXPECT_EQ(Names(pane), QStringList { QStringLiteral("..") });
    EXPECT_EQ(pane.Message(), QStringLiteral("This folder is empty."));
    EXPECT_FALSE(pane.IsMessageError());

    // An empty top-level list: no row, no message.
    OstrelTest::Run(pane.LoadAsync(std::nullopt));
    EXPECT_TRUE(pane.Rows()->Rows().isEmpty());
    EXPECT_FALSE(pane.HasMessage());
    EXPECT_EQ(pane.Location(), QStringLiteral("Locations on the customer's computer"));
}

TEST_F(FilePaneTest, UpGoesToTheParentOrBackToTheLocations)
{
    side->Immediate = [](const std::optional<QString>& path) {
        if (!path)
            return FolderListing { std::nullopt, { Folder(QStringLiteral("C:"), QStringLiteral("C:\\")),
                                                   Folder(QStringLiteral("Documents"), QStringLiteral("C:\\Users\\Paul\\Documents")) },
                                   std::nullopt, std::nullopt };
        return FolderListing { path, { Folder(QStringLiteral("Temp"), QStringLiteral("C:\\Temp")) }, std::nullopt, std::nullopt };
    };
    // Loading the locations first is what tells the pane which folders are roots. Going up from
    // one of them later leads back to this list and not to the parent folder on disk.
    OstrelTest::Run(pane.LoadAsync(std::nullopt));

    OstrelTest::Run(pane.LoadAsync(QStringLiteral("C:\\Temp")));
    OstrelTest::Run(pane.UpAsync());
    EXPECT_EQ(pane.Folder(), QStringLiteral("C:\\"));
    EXPECT_EQ(pane.SelectAfterLoad(), QStringLiteral("Temp"));

    // A root, in another case: back to the locations, the root selected.
    OstrelTest::Run(pane.LoadAsync(QStringLiteral("c:\\users\\paul\\documents")));
    OstrelTest::Run(pane.UpAsync());
    EXPECT_EQ(pane.Folder(), std::nullopt);
    // The name comes from the path that was loaded, so it keeps the lower case typed there and not
    // the "Documents" of the listing.
    EXPECT_EQ(pane.SelectAfterLoad(), QStringLiteral("documents"));

    // At the locations: nothing; a file row opens nothing either.
    const uint32_t generation = pane.LoadGeneration();
    OstrelTest::Run(pane.UpAsync());
    OstrelTest::Run(pane.OpenAsync(std::make_shared<const FileRowViewModel>(File(QStringLiteral("a"), QStringLiteral("C:\\a")))));
    // An unchanged generation proves that neither call began a load. Comparing folders would miss
    // a reload of the same list.
    EXPECT_EQ(pane.LoadGeneration(), generation);
}

TEST_F(FilePaneTest, UnavailableDropsTheListingOnItsWay)
{
    side->Immediate = [](const std::optional<QString>& path) {
        return FolderListing { path, { File(QStringLiteral("x"), QStringLiteral("C:\\x")) }, std::nullopt, std::nullopt };
    };
    OstrelTest::Run(pane.LoadAsync(QStringLiteral("C:\\")));
    // Without the immediate answer the next load stays pending, which leaves time to withdraw the
    // side under it.
    side->Immediate = nullptr;

    auto load = pane.LoadAsync(QStringLiteral("C:\\Next"));
    ASSERT_EQ(side->PendingCount(), 1);
    pane.SetUnavailable(QStringLiteral("Gone."));
    EXPECT_EQ(pane.Side(), nullptr);
    EXPECT_TRUE(pane.Rows()->Rows().isEmpty());
    EXPECT_FALSE(pane.IsAvailable());
    side->Answer(0, FolderListing { QStringLiteral("C:\\Next"), { File(QStringLiteral("y"), QStringLiteral("C:\\Next\\y")) }, std::nullopt,
                                    std::nullopt });
    OstrelTest::Run(std::move(load));
    EXPECT_TRUE(pane.Rows()->Rows().isEmpty());
    // The rows are gone but the folder is still the last one that loaded. The abandoned request
    // changes neither, and it leaves busy raised.
    EXPECT_EQ(pane.Folder(), QStringLiteral("C:\\"));
    EXPECT_TRUE(pane.IsBusy());
    // Without a side a load does nothing.
    OstrelTest::Run(pane.LoadAsync(std::nullopt));
    EXPECT_TRUE(pane.IsBusy());
}
