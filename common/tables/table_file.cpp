#include "common/tables/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/tables/table_records.h"

namespace ophryx {

// The pool of open tables: the table files, and beside each the comparison
// that a check gives it. A writer tells a stop requested from outside of
// its file through the record of the table it writes (table_records.h).
class TablePool {
 public:
  TableFile* create(std::string_view name, std::string& reason);
  void close(TableFile& file);
  void close_all();

 private:
  bool in_use(const TableFile& file) const { return file.writer_.is_open() || file.diverted_; }
  std::size_t slot_of(const TableFile& file) const { return static_cast<std::size_t>(&file - files_.data()); }
  void divert_to_whole(TableFile& file, const std::string& path, TableFormat format);
  void close_whole(TableFile& file);
  void end_diversion(TableFile& file);

  std::array<TableFile, TablesState::kMostOpen> files_;
  std::array<std::optional<TableComparison>, TablesState::kMostOpen> comparisons_;
  std::array<std::optional<WholeTable>, TablesState::kMostOpen> wholes_;
};

namespace {

TablePool pool;

}  // namespace

TableFile* TablePool::create(std::string_view name, std::string& reason) {
  const std::string path(name);
  if (path.find('\0') != std::string::npos) {  // the system would take only the part before it
    reason = std::strerror(EINVAL);
    return nullptr;
  }
  const auto free = std::find_if(files_.begin(), files_.end(), [&](const TableFile& file) { return !in_use(file); });
  if (free == files_.end()) {
    reason = "too many table files are open";
    return nullptr;
  }
  TableFile& file = *free;
  const TableFormat format = tables_state().format;
  if (tables_state().checking) {
    if (format != TableFormat::text) {
      divert_to_whole(file, path, format);
    } else {
      file.comparison_ = &comparisons_[slot_of(file)].emplace(path, tables_state().tolerance);
      file.diverted_ = true;
    }
    return &file;
  }
  at_stop(close_all_table_files);
  const Publisher publisher{[&](OpenTableRecord& record, int fd, bool regular, bool aside) {
                              file.writer_.start(record, fd, path, regular, aside);
                              file.entry_ = kNoEntry;
                            },
                            [&] { file.writer_.close(); }};
  const bool whole = format != TableFormat::text;
  const OpenedTable opened = open_table(path, reason, publisher, whole);
  if (opened.fd < 0) return nullptr;
  file.entry_ = opened.entry;
  if (whole) divert_to_whole(file, path, format);
  return &file;
}

void TablePool::divert_to_whole(TableFile& file, const std::string& path, TableFormat format) {
  file.whole_ = &wholes_[slot_of(file)].emplace(path, format);
  file.diverted_ = true;
}

void TablePool::end_diversion(TableFile& file) {
  comparisons_[slot_of(file)].reset();
  wholes_[slot_of(file)].reset();
  file.comparison_ = nullptr;
  file.whole_ = nullptr;
  file.diverted_ = false;
}

// Checked, or written whole at once and, unless the run puts every table in
// place at its end, given its name now.
void TablePool::close_whole(TableFile& file) {
  TablesState& tables = tables_state();
  if (tables.checking) {
    bool matches = false;
    write_result(file.whole_->check(matches));
    tables.all_matched = tables.all_matched && matches;
    end_diversion(file);
    return;
  }
  const bool written = file.writer_.write_whole(file.whole_->encoded().bytes);
  end_diversion(file);
  if (!written) {
    file.writer_.report_failure("write");
    file.writer_.close();
    stop_program(1);
  }
  const std::size_t entry = file.entry_;
  if (!file.finish()) stop_program(1);
  if (!tables.writing_aside) put_table_in_place(entry);
}

void TablePool::close(TableFile& file) {
  if (file.whole_ != nullptr) {
    close_whole(file);
    return;
  }
  if (file.comparison_ != nullptr) {
    write_result(file.comparison_->finish());
    TablesState& tables = tables_state();
    tables.all_matched = tables.all_matched && file.comparison_->passes();
    end_diversion(file);
    return;
  }
  if (!file.finish()) stop_program(1);
}

// A check cut short reports nothing of its open tables; a whole table cut
// short is given up unwritten.
void TablePool::close_all() {
  for (TableFile& file : files_) {
    if (file.diverted_) end_diversion(file);
    if (!file.writer_.is_open()) continue;
    if (file.writer_.aside()) {
      table_finished(file.entry_, file.writer_.give_up_file());
    } else {
      file.finish();
    }
  }
  close_tables_aside();
}

void TableFile::divert(double value) {
  if (whole_ != nullptr) {
    whole_->add(value);
    return;
  }
  std::array<char, kLineSize> line;
  put_value_line(line.data(), value);
  comparison_->compare(std::string_view(line.data(), line.size()), value);
}

bool TableFile::finish() {
  bool fine = writer_.write_out();
  if (!fine) {
    writer_.cut_to_whole_lines();
    writer_.report_failure("write");
  }
  if (writer_.aside()) {  // the file waits, finished, until the run puts it in place
    table_finished(entry_, writer_.give_up_file());
    return fine;
  }
  table_finished(entry_);
  if (!writer_.close() && fine) {
    writer_.report_failure("close");
    fine = false;
  }
  return fine;
}

TableFile* create_table_file(std::string_view name, std::string& reason) { return pool.create(name, reason); }

// Its writer is never started: closing it writes nothing and closes nothing.
TableFile& table_of_dry_run() {
  static TableFile dry;
  return dry;
}

void make_tables_in(TableFormat format) { tables_state().format = format; }

void check_tables_instead_of_writing() { tables_state().checking = true; }

void check_within(double relative, std::string_view shown) {
  tables_state().tolerance = Tolerance{relative, std::string(shown)};
}

bool every_checked_table_matches() { return tables_state().all_matched; }

void close_table_file(TableFile& file) { pool.close(file); }

void close_all_table_files() { pool.close_all(); }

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
