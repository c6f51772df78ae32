#include "common/tables/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

#include "common/console/console.h"
#include "common/tables/line_writer.h"
#include "common/tables/table_comparison.h"
#include "common/tables/table_opening.h"
#include "common/tables/table_records.h"
#include "common/tables/table_in_format.h"

namespace ophryx {

namespace {

// A table whose lines go to its file as its pass writes them, in place or
// aside.
class TextTable final : public TableFile {
 public:
  TextTable() {}  // not `= default`: a slot made for it would first fill its buffer with zeros
  void write(double value) override { writer_.write(value); }
  void plan_lines(int lines) override { writer_.plan_lines(lines); }
  void close() override {
    if (!finish()) stop_program(1);
  }
  void close_at_stop() override {
    if (!writer_.is_open()) return;
    if (writer_.aside()) {
      give_up_aside();
    } else {
      finish();
    }
  }
  bool is_open() const override { return writer_.is_open(); }

  // Writes out and closes, or, written aside, leaves the file finished
  // until the run puts it in place; reports a failure and gives false.
  bool finish() {
    std::string reason;
    bool fine = writer_.write_out(reason);
    if (!fine) {
      writer_.cut_to_whole_lines();
      writer_.report_failure("write", reason);
    }
    if (writer_.aside()) {
      give_up_aside();
      return fine;
    }
    table_finished(entry_);
    if (!writer_.close(reason) && fine) {
      writer_.report_failure("close", reason);
      fine = false;
    }
    return fine;
  }

  // The new file of a table written aside belongs to its held name, which
  // closes it at the commit or when it is given up.
  void give_up_aside() {
    writer_.give_up_file();
    table_finished(entry_);
  }

  LineWriter writer_;
  std::size_t entry_ = kNoEntry;  // its entry in the run's list of named tables, if it has one
};

// A table of another format than text: kept whole, written at once to its
// file (written aside) at its close, and given its name then unless the run
// puts every table in place at its end.
class EncodedTableFile final : public TableFile {
 public:
  EncodedTableFile(const std::string& name, const Tables& tables)
      : whole_(name, tables.options().format, tables.options().placement), tables_(tables) {}
  void write(double value) override { whole_.add(value); }
  void describe(std::string description) override { whole_.describe(std::move(description)); }
  void plan_lines(int lines) override { file_.plan_lines(lines); }
  void close() override {
    std::string reason;
    if (!file_.writer_.write_whole(whole_.encoded().bytes, reason)) {
      file_.writer_.report_failure("write", reason);
      file_.writer_.close(reason);
      stop_program(1);
    }
    if (!file_.finish()) stop_program(1);
    if (!tables_.options().aside) put_table_in_place(file_.entry_);
  }
  void close_at_stop() override { file_.close_at_stop(); }
  bool is_open() const override { return file_.is_open(); }

  TextTable file_;

 private:
  TableInFormat whole_;
  const Tables& tables_;
};

// --check of a text table: each line compared with the file's next one.
class TextCheck final : public TableFile {
 public:
  TextCheck(const std::string& name, const std::optional<Tolerance>& tolerance, Tables& tables)
      : comparison_(name, tolerance), tables_(tables) {}
  void write(double value) override {
    std::array<char, kLineSize> line;
    put_value_line(line.data(), value);
    comparison_.compare(std::string_view(line.data(), line.size()), value);
  }
  void close() override {
    write_result(comparison_.finish());
    tables_.note_match(comparison_.passes());
    open_ = false;
  }
  void close_at_stop() override { open_ = false; }  // a check cut short reports nothing
  bool is_open() const override { return open_; }

 private:
  TableComparison comparison_;
  Tables& tables_;
  bool open_ = true;
};

// --check of a table of another format: the whole table compared at its
// close.
class EncodedCheck final : public TableFile {
 public:
  EncodedCheck(const std::string& name, Tables& tables)
      : whole_(name, tables.options().format, tables.options().placement), tables_(tables) {}
  void write(double value) override { whole_.add(value); }
  void describe(std::string description) override { whole_.describe(std::move(description)); }
  void close() override {
    bool matches = false;
    write_result(whole_.check(matches, tables_.options().tolerance));
    tables_.note_match(matches);
    open_ = false;
  }
  void close_at_stop() override { open_ = false; }
  bool is_open() const override { return open_; }

 private:
  TableInFormat whole_;
  Tables& tables_;
  bool open_ = true;
};

// The dry run's table: nothing is opened, kept or written.
class NoTable final : public TableFile {
 public:
  void write(double) override {}
  void close() override {}
  bool is_open() const override { return false; }
};

// The open tables: a slot for each, which tables never leave while open
// (a writer's record points into its buffer).
using Slot = std::variant<std::monostate, TextTable, EncodedTableFile, TextCheck, EncodedCheck>;

std::array<Slot, TablesState::kMostOpen> slots;

TableFile* table_in(Slot& slot) {
  return std::visit(
      [](auto& table) -> TableFile* {
        if constexpr (std::is_same_v<std::decay_t<decltype(table)>, std::monostate>) {
          return nullptr;
        } else {
          return &table;
        }
      },
      slot);
}

bool in_use(Slot& slot) {
  const TableFile* table = table_in(slot);
  return table != nullptr && table->is_open();
}

// Opens the file of a table that writes, and starts its writer on it.
bool open_file(TextTable& file, const std::string& path, bool aside, std::string& reason) {
  const Publisher publisher{[&](OpenTableRecord& record, int fd, bool regular, bool written_aside) {
                              file.writer_.start(record, fd, path, regular, written_aside);
                            },
                            [&] {
                              std::string unused;  // withdrawn: the table was never written
                              file.writer_.close(unused);
                            }};
  const OpenedTable opened = open_table(path, reason, publisher, aside);
  file.entry_ = opened.entry;
  return opened.fd >= 0;
}

}  // namespace

Tables Tables::dry_run() { return Tables(TableOptions{}, true); }

TableFile* Tables::create(std::string_view name, std::string& reason) {
  const std::string path(name);
  if (path.find('\0') != std::string::npos) {  // the system would take only the part before it
    reason = std::strerror(EINVAL);
    return nullptr;
  }
  if (dry_) {
    names_taken_.push_back(path);
    static NoTable none;
    return &none;
  }
  const auto free = std::find_if(slots.begin(), slots.end(), [](Slot& slot) { return !in_use(slot); });
  if (free == slots.end()) {
    reason = "too many table files are open";
    return nullptr;
  }
  Slot& slot = *free;
  const TableFormat format = options_.format;
  if (options_.check) {
    if (format != TableFormat::text) return &slot.emplace<EncodedCheck>(path, *this);
    return &slot.emplace<TextCheck>(path, options_.tolerance, *this);
  }
  at_stop(close_all_table_files);
  bool opened = false;
  if (format != TableFormat::text) {
    EncodedTableFile& table = slot.emplace<EncodedTableFile>(path, *this);
    opened = open_file(table.file_, path, true, reason);
  } else {
    opened = open_file(slot.emplace<TextTable>(), path, options_.aside, reason);
  }
  if (!opened) {
    slot.emplace<std::monostate>();
    return nullptr;
  }
  return table_in(slot);
}

bool Tables::finish() {
  put_tables_in_place();
  return all_matched_;
}

void close_all_table_files() {
  for (Slot& slot : slots) {
    if (in_use(slot)) table_in(slot)->close_at_stop();
  }
  close_tables_aside();
}

void write_out_open_tables(StopReport& report) {
  std::array<TableRecord, TablesState::kMostNamed>& records = tables_state().records;
  std::array<LeftAtStop, TablesState::kMostNamed> left;
  for (std::size_t i = 0; i < records.size(); ++i) left[i] = write_out_at_request(records[i].open);
  const bool kept = discard_temporaries_at_request();
  // Once a whole table has taken its name, only those not yet finished kept theirs.
  const bool some_in_place = tables_state().some_in_place.load(std::memory_order_acquire);
  const char* const names = some_in_place ? "name not yet given its table is as it was before the run"
                                          : "name is as it was before the run";
  if (std::none_of(left.begin(), left.end(), [](const LeftAtStop& table) { return table.incomplete; })) {
    if (!kept) {
      report.append("no table is incomplete");
      return;
    }
    report.append("every ");
    report.append(names);
    return;
  }
  report.append("incomplete tables: ");
  const char* separator = "";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!left[i].incomplete) continue;
    report.append(separator);
    describe(report, records[i].open, left[i]);
    separator = ", ";
  }
  if (kept) {
    report.append("; every other ");
    report.append(names);
  }
}

}  // namespace ophryx
