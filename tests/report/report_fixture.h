// The rows a report case needs, inserted raw into a fresh embedded database that is
// the thread's current one: a report, its parameter definitions, page instances and
// the values saved for them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_database.h"

namespace quillon::testing {

// A text as an SQL literal.
inline std::string Q(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

class ReportRows : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }

  void AddReport(int ref, const std::string& name = "Members", const std::string& render_page = "render.asp",
                 int status = 1) {
    db_.Exec(
        "INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameNew, "
        "ReportStatus, ContextUser) VALUES (" +
        std::to_string(ref) + ", " + Q(name) + ", 'old.rpt', 'new.rdl', " + Q(render_page) + ", " +
        std::to_string(status) + ", 'Unknown')");
  }
  void AddDefinition(int ref, int report, const std::string& name, const std::string& pass,
                     const std::string& default_value, int type, int order, const std::string& prompt = "Prompt") {
    db_.Exec(
        "INSERT INTO ReportParameterDefinition (ReportParameterDefinition_REF, Report_REF, ParameterName, "
        "ParameterPassName, ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt) VALUES (" +
        std::to_string(ref) + ", " + std::to_string(report) + ", " + Q(name) + ", " + Q(pass) + ", " +
        Q(default_value) + ", " + std::to_string(type) + ", " + std::to_string(order) + ", " + Q(prompt) + ")");
  }
  void AddPage(int ref, int report, const std::string& name, int number, int status = 1) {
    db_.Exec(
        "INSERT INTO ReportPageInstance (ReportPageInstance_Ref, Report_REF, PageName, PageReport_REF, "
        "PageReportStatus, ContextUser) VALUES (" +
        std::to_string(ref) + ", " + std::to_string(report) + ", " + Q(name) + ", " + std::to_string(number) + ", " +
        std::to_string(status) + ", 'Unknown')");
  }
  // A saved value row and the cross-reference that gives it to the page instance.
  void AddSaved(int page, int definition, int value_ref, const std::string& name, const std::string& value, int type,
                bool user_defined = false, bool is_public = false, const std::string& prompt = "Saved prompt") {
    db_.Exec(
        "INSERT INTO ReportParameter (ReportParameter_REF, ParameterName, ParameterValue, ParameterPrompt, "
        "ParameterUserDefined, ParameterValueType, ParameterContextRef, ParameterPublic) VALUES (" +
        std::to_string(value_ref) + ", " + Q(name) + ", " + Q(value) + ", " + Q(prompt) + ", " +
        (user_defined ? "TRUE" : "FALSE") + ", " + std::to_string(type) + ", 'Unknown', " +
        (is_public ? "TRUE" : "FALSE") +
        ");"
        "INSERT INTO XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF, "
        "ReportParameter_REF, UserContext) VALUES (" +
        std::to_string(page) + ", " + std::to_string(definition) + ", " + std::to_string(value_ref) + ", 'Unknown')");
  }
  // Report 1 with three definitions (text, date, number) and page instance 5, which
  // keeps its own value for definition 2.
  void AddMembersReport() {
    AddReport(1);
    AddDefinition(1, 1, "Region", "Region", "North East", 3, 1, "Which region");
    AddDefinition(2, 1, "Joined from", "From", "01/01/2020", 6, 2, "Joined on or after");
    AddDefinition(3, 1, "Minimum years", "Years", "0", 1, 3, "At least");
    AddPage(5, 1, "Yorkshire", 1);
    AddSaved(5, 2, 40, "Joined", "05/01/2009", 6, true, true);
  }

  int Count(const std::string& table) const { return std::stoi(db_.Scalar("SELECT count(*) FROM " + table)); }

  TestDatabase db_;
};

}  // namespace quillon::testing
