// Descriptions reach the library from files. Malformed or runaway ones (inline cycles, unknown
// kinds, widths whose size passes 2^31 bytes, comparisons that would never end) make the exported
// queries, fills, comparisons and reversal give their failure result with a logged error, and
// write nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/types.h"
#include "support/log_capture.h"
#include "support/type_definitions.h"

using orvane_test::LogCapture;

namespace {

using orvane_test::Def;
using orvane_test::End;
using orvane_test::M;

// A description whose second member embeds the description itself.
struct InlineCycle {
    Def records[3];
    InlineCycle() {
        records[0] = M(OrvaneInt32Member, "Value");
        records[1] = M(OrvaneInlineMember, "Again", records);
        records[2] = End();
    }
};

bool AllBytesAre(const std::vector<unsigned char>& bytes, unsigned char value) {
    for (unsigned char b : bytes)
        if (b != value) return false;
    return true;
}

TEST(MalformedDescriptions, SizeQueriesGiveZeroWithAnError) {
    InlineCycle cycle;
    Def unknownKind[] = {M(OrvaneInt32Member, "a"), M(99, "b"), End()};
    Def negativeWidth[] = {M(OrvaneInt32Member, "a", nullptr, -1), End()};
    Def huge[] = {M(OrvaneReal32Member, "a", nullptr, 0x40000000), End()};  // 4 GiB
    Def halves[] = {M(OrvaneReal32Member, "a", nullptr, 0x10000000),
                    M(OrvaneReal32Member, "b", nullptr, 0x10000000), End()};  // 2 × 1 GiB
    for (const Def* type : {cycle.records, unknownKind, negativeWidth, huge, halves}) {
        LogCapture log;
        EXPECT_EQ(OrvaneGetTotalObjectSize(type), 0);
        ASSERT_EQ(log.errors(), 1u);
        EXPECT_EQ(log.messages()[0].origin, OrvaneFileReadingOrigin);
    }
    for (const Def* member : {&cycle.records[1], &unknownKind[1], &negativeWidth[0], &huge[0]}) {
        LogCapture log;
        EXPECT_EQ(OrvaneGetMemberTypeSize(member), 0);
        EXPECT_EQ(log.errors(), 1u);
    }
    {  // A well-formed description logs nothing.
        LogCapture log;
        EXPECT_EQ(OrvaneGetTotalObjectSize(halves + 1), 0x40000000);
        EXPECT_EQ(log.messages().size(), 0u);
    }
}

TEST(MalformedDescriptions, MarshallingAndPointerQueriesGiveTheirEmptyResultWithAnError) {
    InlineCycle cycle;
    Def unknownKind[] = {M(OrvaneInt32Member, "a"), M(99, "b"), End()};
    for (const Def* type : {cycle.records, unknownKind}) {
        LogCapture log;
        EXPECT_EQ(OrvaneGetObjectMarshalling(type), 0u);
        EXPECT_FALSE(OrvaneTypeHasPointers(type));
        EXPECT_EQ(OrvaneGetMemberMarshalling(&type[1]), 0u);
        EXPECT_FALSE(OrvaneMemberHasPointers(&type[1]));
        EXPECT_EQ(log.errors(), 4u);
    }
}

// The caller sizes the storage with the size query, which gives 0: a fill must not write the
// members it could walk before it met the fault.
TEST(MalformedDescriptions, EmptyValuesWriteNothing) {
    InlineCycle cycle;
    Def unknownKind[] = {M(OrvaneTransformMember, "t"), M(99, "b"), End()};
    Def huge[] = {M(OrvaneInt32Member, "a"), M(OrvaneReal32Member, "b", nullptr, 0x7FFFFFFF),
                  End()};
    for (Def* type : {cycle.records, unknownKind, huge}) {
        std::vector<unsigned char> storage(4096, 0xEE);
        LogCapture log;
        EXPECT_EQ(OrvaneMakeEmptyDataTypeObject(type, storage.data()), 0);
        EXPECT_TRUE(AllBytesAre(storage, 0xEE));
        EXPECT_EQ(log.errors(), 1u);
    }
    Def holder[] = {M(OrvaneInlineMember, "Cycle", cycle.records), End()};
    std::vector<unsigned char> storage(4096, 0xEE);
    LogCapture log;
    EXPECT_EQ(OrvaneMakeEmptyDataTypeMember(&holder[0], storage.data()), 0);
    EXPECT_EQ(OrvaneMakeEmptyDataTypeMember(&cycle.records[1], storage.data()), 0);
    EXPECT_TRUE(AllBytesAre(storage, 0xEE));
    EXPECT_EQ(log.errors(), 2u);
}

TEST(MalformedDescriptions, ReversalLeavesTheDataWithAnError) {
    InlineCycle cycle;
    std::vector<unsigned char> data(256, 0x12);
    data[0] = 0x34;
    const std::vector<unsigned char> before = data;
    LogCapture log;
    OrvaneReverseTypeArray(cycle.records, 4, data.data());
    EXPECT_EQ(data, before);
    EXPECT_EQ(log.errors(), 1u);
}

// Two equal descriptions that share every level: each level holds two references to the next,
// so a comparison of two distinct copies meets 2^levels pairs.
struct DoublingChain {
    std::vector<Def> records;
    const Def* Head() const { return records.data(); }
    explicit DoublingChain(int levels) : records(3 * static_cast<size_t>(levels) + 1) {
        for (int level = 0; level < levels; ++level) {
            Def* next = level + 1 < levels ? &records[3 * (level + 1)] : &records[3 * levels];
            records[3 * level] = M(OrvaneReferenceMember, "Left", next);
            records[3 * level + 1] = M(OrvaneReferenceMember, "Right", next);
            records[3 * level + 2] = End();
        }
        records[3 * levels] = End();
    }
};

TEST(MalformedDescriptions, ComparisonsThatWouldNotEndAreDifferentWithAnError) {
    {
        DoublingChain a(40), b(40);
        LogCapture log;
        EXPECT_FALSE(OrvaneDataTypesAreEqual(a.Head(), b.Head()));
        EXPECT_EQ(log.errors(), 1u);
    }
    {  // Distinct descriptions nested 4000 levels deep.
        std::vector<Def> a(2 * 4000 + 1), b(2 * 4000 + 1);
        for (std::vector<Def>* chain : {&a, &b}) {
            for (size_t i = 0; i + 1 < chain->size(); i += 2) {
                (*chain)[i] = M(OrvaneReferenceMember, "Next", &(*chain)[i + 2]);
                (*chain)[i + 1] = End();
            }
            chain->back() = End();
        }
        LogCapture log;
        EXPECT_FALSE(OrvaneDataTypesAreEqual(a.data(), b.data()));
        EXPECT_EQ(log.errors(), 1u);
    }
    {  // Small shared descriptions still compare equal, without a message.
        DoublingChain a(8), b(8);
        LogCapture log;
        EXPECT_TRUE(OrvaneDataTypesAreEqual(a.Head(), b.Head()));
        EXPECT_EQ(log.messages().size(), 0u);
    }
}

// A deep chain of distinct levels above shared ones: each pair below is checked against every
// pair on the way down for cycles, and that work is held to the bound too.
TEST(MalformedDescriptions, ComparisonsBelowADeepChainStayBounded) {
    auto make = [](int chain, int levels) {
        auto records = std::make_unique<std::vector<Def>>(2 * chain + 3 * levels + 1);
        std::vector<Def>& r = *records;
        for (int i = 0; i < chain; ++i) {
            r[2 * i] = M(OrvaneReferenceMember, "Next", &r[2 * (i + 1)]);
            r[2 * i + 1] = End();
        }
        for (int level = 0; level < levels; ++level) {
            Def* next = &r[2 * chain + 3 * (level + 1)];
            r[2 * chain + 3 * level] = M(OrvaneReferenceMember, "Left", next);
            r[2 * chain + 3 * level + 1] = M(OrvaneReferenceMember, "Right", next);
            r[2 * chain + 3 * level + 2] = End();
        }
        r.back() = End();
        return records;
    };
    auto a = make(1000, 18), b = make(1000, 18);
    LogCapture log;
    EXPECT_FALSE(OrvaneDataTypesAreEqual(a->data(), b->data()));
    EXPECT_EQ(log.errors(), 1u);
}

// Copies a description and everything it refers to.
Def* DeepCopy(const Def* type, std::map<const Def*, std::unique_ptr<Def[]>>& copies) {
    if (type == nullptr) return nullptr;
    auto found = copies.find(type);
    if (found != copies.end()) return found->second.get();
    size_t count = 1;
    while (type[count - 1].Type != OrvaneEndMember)
        ++count;
    Def* copy = (copies[type] = std::make_unique<Def[]>(count)).get();
    for (size_t i = 0; i < count; ++i) {
        copy[i] = type[i];
        copy[i].ReferenceType = DeepCopy(type[i].ReferenceType, copies);
    }
    return copy;
}

TEST(MalformedDescriptions, TheWholeContentSchemaComparesEqualToACopyWithinTheBounds) {
    std::map<const Def*, std::unique_ptr<Def[]>> copies;
    Def* fileInfo = DeepCopy(OrvaneFileInfoType, copies);
    ASSERT_GT(copies.size(), 30u);
    LogCapture log;
    EXPECT_TRUE(OrvaneDataTypesAreEqualWithNames(fileInfo, OrvaneFileInfoType));
    EXPECT_TRUE(OrvaneDataTypesAreEqual(OrvaneFileInfoType, fileInfo));
    EXPECT_EQ(OrvaneDataTypeBeginsWith(fileInfo, OrvaneFileInfoType), fileInfo + 13);
    EXPECT_EQ(log.messages().size(), 0u);
}

// The prefix test compares each pair of referenced descriptions; together they are held to the
// same bound as one comparison.
TEST(MalformedDescriptions, PrefixTestsThatWouldNotEndFailWithAnError) {
    DoublingChain a(14), b(14);  // within one comparison's bound
    std::vector<Def> type, prefix;
    for (int i = 0; i < 4096; ++i) {
        type.push_back(M(OrvaneReferenceMember, "r", const_cast<Def*>(a.Head())));
        prefix.push_back(M(OrvaneReferenceMember, "r", const_cast<Def*>(b.Head())));
    }
    type.push_back(M(OrvaneInt32Member, "after"));
    type.push_back(End());
    prefix.push_back(End());
    {
        LogCapture log;
        EXPECT_TRUE(OrvaneDataTypesAreEqual(a.Head(), b.Head()));
        EXPECT_EQ(log.messages().size(), 0u);
    }
    LogCapture log;
    EXPECT_EQ(OrvaneDataTypeBeginsWith(type.data(), prefix.data()), nullptr);
    EXPECT_EQ(log.errors(), 1u);
}

}  // namespace
