/*
 * Pins down how results carry a value or an exception, how failures compare and print, and how the
 * state holder tells its listeners. The cases are independent and share no state. Exact strings
 * are compared, so a change to the printed layout shows up here.
 */
#include "account/models/result.h"
#include "account/providers/state_holder.h"

#include <QList>

#include <gtest/gtest.h>

using namespace kestivo::account;

TEST(AccountResult, MapTransformsSuccessAndKeepsFailure)
{
    EXPECT_EQ(Result<int>::success(1).map([](int x) { return x + 1; }), Result<int>::success(2));

    const auto failure = Result<int>::failure(BoardParseException(QStringLiteral("坏"), QStringLiteral("DomainUser")));
    bool called = false;
    const auto mapped = failure.map([&](int x) {
        called = true;
        return QString::number(x);
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(mapped.isFailure());
    // Addresses are compared, not contents: mapping a failure to another value type must hand on
    // the same exception object.
    EXPECT_EQ(&mapped.exception(), &failure.exception());
    // The 11 is the length of PARSE_ERROR, which shows that the failure branch ran with the right
    // code.
    EXPECT_EQ(failure.when([](int) { return 1; }, [](const BoardException& e) { return int(e.code().size()); }), 11);
}

TEST(AccountResult, FailuresCompareByCodeAndMessage)
{
    const auto a = Result<bool>::failure(BoardStorageException(QStringLiteral("m"), QStringLiteral("read"), "k1"));
    // Operation and key differ from the first failure, yet the two must be equal and hash alike; a
    // different message is enough to part them.
    const auto b = Result<bool>::failure(BoardStorageException(QStringLiteral("m"), QStringLiteral("write"), "k2"));
    const auto c = Result<bool>::failure(BoardStorageException(QStringLiteral("other"), QStringLiteral("read"), "k1"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == Result<bool>::success(true));
}

TEST(AccountResult, TextForms)
{
    const BoardStorageException storage(QStringLiteral("保存整数失败"), QStringLiteral("write"),
                                        QStringLiteral("xboard_oss_mode"));
    EXPECT_EQ(storage.toString(),
              QStringLiteral("BoardStorageException(STORAGE_ERROR: 保存整数失败)\n"
                             "  Operation: write\n  Key: xboard_oss_mode"));
    EXPECT_EQ(BoardParseException(QStringLiteral("解析领域用户信息失败"), QStringLiteral("DomainUser")).toString(),
              QStringLiteral("BoardParseException(PARSE_ERROR: 解析领域用户信息失败)\n  DataType: DomainUser"));
    // A success that holds an empty optional is still a success and prints its data as null.
    EXPECT_EQ(Result<std::optional<QString>>::success(std::nullopt).toString(), QStringLiteral("Success(data: null)"));
    EXPECT_EQ(Result<bool>::failure(storage).toString(),
              QStringLiteral("Failure(exception: ") + storage.toString() + ")");
}

TEST(AccountResult, StateHolderPublishesEachValue)
{
    StateHolder<int> holder(3);
    QList<int> seen;
    const int id = holder.listen([&](const int& v) { seen << v; });
    EXPECT_EQ(holder.setState(4), 4);
    holder.unlisten(id);
    holder.setState(5);
    // The list lacks 3, as listening does not replay the current value, and 5, as the listener had
    // left by then.
    EXPECT_EQ(seen, QList<int>({ 4 }));
    EXPECT_EQ(holder.state(), 5);
}
