// Dictionary record 0 describes the database, not a form. Its name field
// holds the database name (version 5 from its first character, the other
// layouts one character in), and no form lookup may take it: a name only
// record 0 carries is an unknown form and leaves nothing behind, and a real
// form named like the database is found, however often a statement asks.
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/form_load.h"
#include "database/metadata.h"
#include "database/open_form.h"
#include "engine/context.h"
#include "engine/errors.h"

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;

struct NameCase {
  const char* label;
  DictionaryVersion version;
  bool sales_form;  // the database SALES has a form "Sales"
  std::vector<const char*> record_zero_names;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class DatabaseNamedForm : public BuiltTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  void open_sales(const NameCase& c) {
    Schema s = base_schema(c.version, "SALES", 'S');
    FormDef other;
    other.name = "Stock";
    other.fields = {field("Item", dbbuild::kText, 8)};
    other.records.push_back(record({text("Item", "BOLT")}));
    s.forms.push_back(other);
    if (c.sales_form) {
      FormDef f;
      f.name = "Sales";
      f.fields = {field("Customer", dbbuild::kText, 12), number("Amount", 0, 2)};
      f.records.push_back(record({text("Customer", "ACME"), integer("Amount", 42)}));
      s.forms.push_back(f);
    }
    open_built(s);
  }
  static std::int16_t forms_loaded() { return QMI_context().statement->form_count; }
};

// What SQLPrepare does for each table of its FROM list: load the form's
// attributes, then clear them by the same name.
std::int32_t prepare_like(const char* name) {
  const std::int32_t rc = QM_load_form_attributes(name);
  if (rc >= 0) QM_clear_form_attributes(name);
  return rc;
}

TEST_P(DatabaseNamedForm, RecordZeroIsNoFormAndAFormOfItsNameIsFound) {
  const NameCase& c = GetParam();
  open_sales(c);
  if (HasFatalFailure()) return;
  for (const char* name : c.record_zero_names) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(prepare_like(name), kErrorUnknownForm) << i;
      ASSERT_EQ(forms_loaded(), 0) << i;
    }
    EXPECT_EQ(QM_form_type(name), kErrorUnknownForm);
  }
  ASSERT_EQ(prepare_like("stock"), 0);
  EXPECT_EQ(forms_loaded(), 0);
  if (!c.sales_form) {
    EXPECT_EQ(prepare_like("Sales"), kErrorUnknownForm);
    return;
  }
  ASSERT_EQ(QM_load_form_attributes("Sales"), 0);
  EXPECT_EQ(QM_maximum_fields("Sales"), 2);
  EXPECT_EQ(QM_clear_form_attributes("Sales"), 0);
  EXPECT_EQ(forms_loaded(), 0);
  ASSERT_GE(QM_open_form("SALES", ""), 0);
  EXPECT_EQ(QM_read_first_record("SALES"), 0);
  EXPECT_EQ(get("SALES", "Customer"), "ACME");
  EXPECT_EQ(QM_close_form("SALES"), 0);
  EXPECT_EQ(forms_loaded(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DatabaseNamedForm,
    ::testing::Values(NameCase{"V5", DictionaryVersion::V5, true, {"ALES"}},
                      NameCase{"V5Alone", DictionaryVersion::V5, false, {"ALES", "SALES"}},
                      NameCase{"V8", DictionaryVersion::V8, true, {"ALES"}},
                      NameCase{"V8Alone", DictionaryVersion::V8, false, {"SALES", "ALES"}},
                      NameCase{"Oldest", DictionaryVersion::Oldest, true, {"ALES"}},
                      NameCase{"OldestAlone", DictionaryVersion::Oldest, false, {"SALES", "ALES"}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
