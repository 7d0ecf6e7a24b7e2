/*
 * Checks that a list model goes from one list of keyed rows to another with exact signals and
 * without a reset. CheckUpdate does the work: it fills a model, attaches a Recorder, updates the
 * model and compares the signalled keys with the differences between the two lists. A table of
 * small cases and a run of large random lists both go through it. Two further tests cover
 * duplicate keys and the lookup of roles and rows that do not exist.
 */
#include "App/Ostrel.App/ViewModels/RowListModel.h"

#include "common/Errors.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using Ostrel::App::ViewModels::RowListModel;

namespace {

// Id is the key a row is followed by. Equality compares Value too, so comparing whole lists also
// finds a stale value.
struct Row {
    QString Id;
    int Value = 0;
    bool operator==(const Row&) const = default;
};

using Model = RowListModel<Row>;

// The first function gives a row's key. The order of the roles matters: "id" gets Qt::UserRole + 1
// and "value" gets Qt::UserRole + 2.
std::unique_ptr<Model> MakeModel()
{
    return std::make_unique<Model>([](const Row& row) { return row.Id; },
        QList<Model::Role> { { "id", [](const Row& row) { return QVariant(row.Id); } },
                             { "value", [](const Row& row) { return QVariant(row.Value); } } });
}

// "a b:2 c" is rows a=0, b=2, c=0.
QList<Row> Rows(const char* text)
{
    QList<Row> rows;
    // Empty parts are skipped so that "" gives no rows at all, as the cases FromEmpty and ToEmpty
    // need.
    for (const QString& part : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(u':');
        rows.append({ pieces[0], pieces.size() > 1 ? pieces[1].toInt() : 0 });
    }
    return rows;
}

// What one update signalled, by key, checked against the model as it was
// before each signal.
class Recorder {
public:
    // The connections belong to the model but hold this recorder's address, so the model must not
    // be updated once the recorder is gone.
    explicit Recorder(Model& model)
        : m_model(model)
    {
        // Removed keys are read before the removal, while the rows can still be looked up, and
        // inserted keys after the insertion, when the rows are there.
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 Removed.insert(m_model.At(row).Id);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 Inserted.insert(m_model.At(row).Id);
                         });
        // Moves are kept in a list and not in a set, so a row that is moved twice counts twice.
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, &model,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int) {
                             for (int row = first; row <= last; ++row)
                                 Moved.append(m_model.At(row).Id);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             for (int row = first.row(); row <= last.row(); ++row)
                                 Changed.insert(m_model.At(row).Id);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++Resets; });
        // A layout change counts as a reset: the model has to name the rows it moves.
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, [this] { ++Resets; });
    }

    QSet<QString> Removed;
    QSet<QString> Inserted;
    QStringList Moved;
    QSet<QString> Changed;
    int Resets = 0;

private:
    Model& m_model;
};

QSet<QString> Keys(const QList<Row>& rows)
{
    QSet<QString> keys;
    for (const Row& row : rows)
        keys.insert(row.Id);
    return keys;
}

// Brings the model from `before` to `after` under the model tester and
// checks every signal: only gone keys removed, only new keys inserted, no
// row both, persistent indexes following their rows, changed values
// signalled and nothing else, and the final rows equal to the new list.
void CheckUpdate(const QList<Row>& before, const QList<Row>& after, int expectedMoves = -1)
{
    auto model = MakeModel();
    // Watches the model through both updates and stops the test program at the first breach of
    // Qt's model rules.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->Update(before);
    ASSERT_EQ(model->Rows(), before);

    std::vector<QPersistentModelIndex> persistent;
    for (int row = 0; row < model->rowCount(); ++row)
        persistent.emplace_back(model->index(row));
    int countChanges = 0;
    QObject::connect(model.get(), &Model::CountChanged, model.get(), [&] { ++countChanges; });

    // Attached after the first update, so that filling the model is not recorded.
    Recorder recorder(*model);
    model->Update(after);

    EXPECT_EQ(model->Rows(), after);
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_EQ(model->data(model->index(row), model->RoleOf("id")).toString(), after[row].Id);
        EXPECT_EQ(model->data(model->index(row), model->RoleOf("value")).toInt(), after[row].Value);
    }
    const QSet<QString> oldKeys = Keys(before);
    const QSet<QString> newKeys = Keys(after);
    // A key in both lists may be in neither set. From "a b" to "b c", only a is removed and only c
    // is inserted.
    EXPECT_EQ(recorder.Removed, oldKeys - newKeys);
    EXPECT_EQ(recorder.Inserted, newKeys - oldKeys);
    EXPECT_TRUE((recorder.Removed & recorder.Inserted).isEmpty());
    for (const QString& moved : recorder.Moved)
        EXPECT_TRUE(oldKeys.contains(moved) && newKeys.contains(moved)) << moved.toStdString();
    EXPECT_EQ(recorder.Resets, 0);
    if (expectedMoves >= 0) {
        EXPECT_EQ(recorder.Moved.size(), expectedMoves) << recorder.Moved.join(u' ').toStdString();
    }

    // Kept rows with a new value, moved or not. From "a:1 b c" to "b c a:2" this is a alone;
    // inserted rows do not belong here.
    QSet<QString> changed;
    for (const Row& old : before)
        for (const Row& now : after)
            if (old.Id == now.Id && old.Value != now.Value)
                changed.insert(now.Id);
    EXPECT_EQ(recorder.Changed, changed);

    // The index k was made on row k of the old list, so before[k] is the row it has to follow.
    // Where that key is gone, the index must be invalid.
    for (size_t k = 0; k < persistent.size(); ++k) {
        const QString id = before[static_cast<int>(k)].Id;
        if (newKeys.contains(id)) {
            ASSERT_TRUE(persistent[k].isValid()) << id.toStdString();
            EXPECT_EQ(after[persistent[k].row()].Id, id);
        } else {
            EXPECT_FALSE(persistent[k].isValid()) << id.toStdString();
        }
    }
    // At most one signal for a whole update, and none if the size stays the same, even when three
    // rows are replaced by three others as in AllNew.
    EXPECT_EQ(countChanges, before.size() == after.size() ? 0 : 1);
}

struct UpdateCase {
    const char* Name;
    const char* Before;
    const char* After;
    // Rows signalled as moved; -1 where any number will do.
    int Moves;
};

class RowListUpdate : public ::testing::TestWithParam<UpdateCase> { };

} // namespace

TEST_P(RowListUpdate, MovesInPlaceAndTouchesOnlyWhatChanged)
{
    const UpdateCase c = GetParam();
    CheckUpdate(Rows(c.Before), Rows(c.After), c.Moves);
}

// A given number of moves is the smallest possible: the kept rows outside the longest group that
// is already in order. Reversing five rows leaves one in place and moves 4. From "a b c" to "c x a
// b", a and b keep their order and only c moves.
INSTANTIATE_TEST_SUITE_P(Cases, RowListUpdate,
    ::testing::Values(
        UpdateCase { "Same", "a b c", "a b c", 0 },
        UpdateCase { "FromEmpty", "", "a b c", 0 },
        UpdateCase { "ToEmpty", "a b c", "", 0 },
        UpdateCase { "FirstToEnd", "a b c d", "b c d a", 1 },
        UpdateCase { "LastToFront", "a b c d", "d a b c", 1 },
        UpdateCase { "Swap", "a b c d", "a c b d", 1 },
        UpdateCase { "Reverse", "a b c d e", "e d c b a", 4 },
        UpdateCase { "BlockMoves", "a b c d e f", "d e f a b c", -1 },
        UpdateCase { "InsertFront", "b c", "a b c", 0 },
        UpdateCase { "InsertMiddleAndEnd", "a c", "a b c d", 0 },
        UpdateCase { "InsertRun", "a e", "a b c d e", 0 },
        UpdateCase { "RemoveFront", "a b c", "b c", 0 },
        UpdateCase { "RemoveScattered", "a b c d e f", "b d f", 0 },
        UpdateCase { "ChangeOne", "a b:1 c", "a b:2 c", 0 },
        UpdateCase { "ChangeRun", "a b c d", "a b:1 c:1 d", 0 },
        UpdateCase { "ChangeAndMove", "a:1 b c", "b c a:2", 1 },
        UpdateCase { "Mixed", "a b c d e f", "x f:3 b y d:1 a", -1 },
        UpdateCase { "AllNew", "a b c", "x y z", 0 },
        UpdateCase { "MoveNextToInserted", "a b c", "c x a b", 1 }),
    [](const auto& info) { return std::string(info.param.Name); });

// The second a comes after the new key c, so the keys have to be checked before the first change.
// Otherwise c could already be in the model when the update is refused.
TEST(RowListModel, RefusesDuplicateKeysAndChangesNothing)
{
    auto model = MakeModel();
    model->Update(Rows("a b"));
    Recorder recorder(*model);
    EXPECT_THROW(model->Update(Rows("a c a")), Ostrel::ArgumentError);
    EXPECT_EQ(model->Rows(), Rows("a b"));
    EXPECT_TRUE(recorder.Removed.isEmpty() && recorder.Inserted.isEmpty() && recorder.Moved.isEmpty());
}

TEST(RowListModel, NamesItsRolesAndAnswersNothingOutside)
{
    auto model = MakeModel();
    model->Update(Rows("a:4"));
    EXPECT_EQ(model->roleNames().value(Qt::UserRole + 1), QByteArray("id"));
    EXPECT_EQ(model->roleNames().value(Qt::UserRole + 2), QByteArray("value"));
    EXPECT_EQ(model->RoleOf("missing"), -1);
    // Only two roles exist, so the third has no value. The line after it asks for row 1 of a model
    // with one row, which gives an invalid index.
    EXPECT_FALSE(model->data(model->index(0), Qt::UserRole + 3).isValid());
    EXPECT_FALSE(model->data(model->index(1), Qt::UserRole + 1).isValid());
    EXPECT_EQ(model->Count(), 1);
}

// A thousand rows shuffled, thinned, grown and changed at random, over and
// over: every update under the same checks.
TEST(RowListModel, LargeRandomUpdatesStayCorrect)
{
    // The fixed seed gives the same sequence of numbers in each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261216);
    QList<Row> rows;
    for (int i = 0; i < 1000; ++i)
        rows.append({ QStringLiteral("r%1").arg(i), i });
    // Counts on across the rounds and is never set back, so a removed key is not used again and no
    // list holds a key twice.
    int next = 1000;
    for (int round = 0; round < 4; ++round) {
        QList<Row> after;
        for (const Row& row : rows) {
            // One roll decides for each row: 0 drops it, 1 raises its value by one, and 2 to 9
            // keep it as it is.
            const unsigned roll = random() % 10;
            if (roll == 0)
                continue;
            after.append({ row.Id, roll == 1 ? row.Value + 1 : row.Value });
        }
        // Only the second half is shuffled, so an update mixes rows that keep their order with
        // many that move.
        std::shuffle(after.begin() + after.size() / 2, after.end(), random);
        // The + 1 lets a row go in at the very end too, and keeps the divisor above zero for an
        // empty list.
        for (int i = 0; i < 100; ++i)
            after.insert(static_cast<int>(random() % (after.size() + 1)), { QStringLiteral("r%1").arg(next++), 0 });
        SCOPED_TRACE(round);
        CheckUpdate(rows, after);
        rows = after;
    }
}
