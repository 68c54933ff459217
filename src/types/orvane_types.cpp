// The exported queries, comparisons, fills and reversal over native type descriptions.
#include "core/orvane_log.h"
#include "types/orvane_type_layout.h"

namespace orvane {
namespace {

constexpr TypeRecords kNative = TypeRecords::Native();

// Descriptions come from files; the walks refuse malformed ones without saying why.
void ReportMalformed(const char* operation) {
    ORVANE_LOG_ERROR(OrvaneFileReadingOrigin,
                     "%s: malformed type description (an unknown member kind, a negative array "
                     "width, inline members in a cycle or nested deeper than %d levels, more than "
                     "%d records to walk, or a size beyond 2147483647 bytes)",
                     operation, static_cast<int>(kMaxInlineDepth),
                     static_cast<int>(kMaxRecordVisits));
}

}  // namespace
}  // namespace orvane

using namespace orvane;

extern "C" {

ORVANE_API orvane_int32 OrvaneGetMemberUnitSize(const orvane_data_type_definition* Member) {
    return Member ? MemberUnitSize(Member->Type, DataLayout::Native) : 0;
}

ORVANE_API orvane_int32 OrvaneGetMemberTypeSize(const orvane_data_type_definition* Member) {
    int32_t size = 0;
    if (Member == nullptr) return 0;
    if (!GetMemberSize(kNative, DataLayout::Native, Member, &size)) {
        ReportMalformed("OrvaneGetMemberTypeSize");
        return 0;
    }
    return size;
}

ORVANE_API orvane_int32 OrvaneGetTotalObjectSize(const orvane_data_type_definition* Type) {
    int32_t size = 0;
    if (!GetObjectSize(kNative, DataLayout::Native, Type, &size)) {
        ReportMalformed("OrvaneGetTotalObjectSize");
        return 0;
    }
    return size;
}

ORVANE_API orvane_int32 OrvaneGetTotalTypeSize(const orvane_data_type_definition* Type) {
    int32_t count = 0;
    if (!GetTypeRecordCount(kNative, Type, &count) || count > INT32_MAX / kNative.RecordSize()) {
        ReportMalformed("OrvaneGetTotalTypeSize");
        return 0;
    }
    return count * kNative.RecordSize();
}

ORVANE_API const char* OrvaneGetMemberTypeName(orvane_int32 Type) {
    const MemberKindInfo* info = GetMemberKindInfo(Type);
    return info ? info->name : nullptr;
}

ORVANE_API const char* OrvaneGetMemberCTypeName(orvane_int32 Type) {
    const MemberKindInfo* info = GetMemberKindInfo(Type);
    return info ? info->declaredTypeName : nullptr;
}

ORVANE_API orvane_bool OrvaneMemberHasPointers(const orvane_data_type_definition* Member) {
    bool result = false;
    if (Member == nullptr) return false;
    if (!MemberHasPointers(kNative, Member, &result)) {
        ReportMalformed("OrvaneMemberHasPointers");
        return false;
    }
    return result;
}

ORVANE_API orvane_bool OrvaneTypeHasPointers(const orvane_data_type_definition* Type) {
    bool result = false;
    if (!TypeHasPointers(kNative, Type, &result)) {
        ReportMalformed("OrvaneTypeHasPointers");
        return false;
    }
    return result;
}

ORVANE_API orvane_uint32 OrvaneGetMemberMarshalling(const orvane_data_type_definition* Member) {
    uint32_t flags = 0;
    if (Member == nullptr) return 0;
    if (!GetMemberMarshalling(kNative, Member, &flags)) {
        ReportMalformed("OrvaneGetMemberMarshalling");
        return 0;
    }
    return flags;
}

ORVANE_API orvane_uint32 OrvaneGetObjectMarshalling(const orvane_data_type_definition* Type) {
    uint32_t flags = 0;
    if (!GetObjectMarshalling(kNative, Type, &flags)) {
        ReportMalformed("OrvaneGetObjectMarshalling");
        return 0;
    }
    return flags;
}

ORVANE_API orvane_bool OrvaneIsMixedMarshalling(orvane_uint32 Marshalling) {
    return IsMixedMarshalling(Marshalling);
}

ORVANE_API orvane_int32 OrvaneMakeEmptyDataTypeMember(const orvane_data_type_definition* Member,
                                                      void* MemberStorage) {
    int32_t written = 0;
    if (Member == nullptr || MemberStorage == nullptr) return 0;
    if (!MakeEmptyMember(kNative, DataLayout::Native, Member, MemberStorage, &written)) {
        ReportMalformed("OrvaneMakeEmptyDataTypeMember");
        return 0;
    }
    return written;
}

ORVANE_API orvane_int32 OrvaneMakeEmptyDataTypeObject(const orvane_data_type_definition* Type,
                                                      void* Object) {
    int32_t written = 0;
    if (Object == nullptr) return 0;
    if (!MakeEmptyObject(kNative, DataLayout::Native, Type, Object, &written)) {
        ReportMalformed("OrvaneMakeEmptyDataTypeObject");
        return 0;
    }
    return written;
}

ORVANE_API orvane_int32 OrvaneGetMemberArrayWidth(const orvane_data_type_definition* Member) {
    return Member ? kNative.ArrayWidth(Member) : 0;
}

ORVANE_API orvane_data_type_definition** OrvaneGetTypeTableFor(
    const orvane_data_type_definition* Member) {
    if (Member == nullptr || Member->Type != OrvaneSwitchableTypeMember) return nullptr;
    // A type table is stored in the ReferenceType field of the record.
    return reinterpret_cast<orvane_data_type_definition**>(Member->ReferenceType);
}

ORVANE_API orvane_int32 OrvaneGetTypeTableCount(orvane_data_type_definition* const* TypeTable) {
    int32_t count = 0;
    if (TypeTable != nullptr) {
        while (TypeTable[count] != nullptr)
            ++count;
    }
    return count;
}

ORVANE_API orvane_bool OrvaneDataTypesAreEqualWithNameCallback(
    const orvane_data_type_definition* A, const orvane_data_type_definition* B,
    orvane_member_name_comparison NameCallback) {
    return DataTypesAreEqual(A, B, NameCallback, nullptr);
}

ORVANE_API orvane_bool OrvaneDataTypesAreEqualWithNames(const orvane_data_type_definition* A,
                                                        const orvane_data_type_definition* B) {
    return DataTypesAreEqual(A, B, &OrvaneStringDifference, nullptr);
}

ORVANE_API orvane_bool OrvaneDataTypesAreEqual(const orvane_data_type_definition* A,
                                               const orvane_data_type_definition* B) {
    return DataTypesAreEqual(A, B, nullptr, nullptr);
}

ORVANE_API orvane_data_type_definition* OrvaneDataTypeBeginsWith(
    const orvane_data_type_definition* Type, const orvane_data_type_definition* Prefix) {
    return DataTypeBeginsWith(Type, Prefix);
}

ORVANE_API void OrvaneReverseTypeArray(const orvane_data_type_definition* Type, orvane_int32 Count,
                                       void* Data) {
    // The caller vouches for the extent of native data.
    if (Count <= 0 || Data == nullptr) return;
    if (!ReverseObjects(kNative, DataLayout::Native, Type, Count, Data, SIZE_MAX))
        ReportMalformed("OrvaneReverseTypeArray");
}

}  // extern "C"
