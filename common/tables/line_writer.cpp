#include "common/tables/line_writer.h"

#include <algorithm>
#include <cstring>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/platform/platform.h"

namespace ophryx {

void LineWriter::start(OpenTableRecord& record, int fd, const std::string& name, bool regular, bool aside) {
  name_ = name;
  filled_at_ = aside ? kBlockSize : kInPlaceSize;
  record_ = &record;
  record_->bytes = buffer_;
  constexpr std::size_t kRoom = OpenTableRecord::kShownNameSize;
  std::string shown = escaped(name);
  if (shown.size() >= kRoom) shown = shown.substr(0, kRoom - 4) + "...";
  std::copy(shown.begin(), shown.end(), record_->shown_name);
  record_->shown_name_size = shown.size();
  record_->regular = regular;
  record_->aside = aside;
  record_->base.store(0, std::memory_order_release);
  record_->used.store(0, std::memory_order_release);
  record_->taken.store(0, std::memory_order_release);
  record_->planned.store(-1, std::memory_order_release);
  record_->fd.store(fd, std::memory_order_release);  // last: from here on a requested stop sees the file
}

// The buffer is given up only once the system has taken all of it: a stop
// requested in between finds every byte either taken or still there, and
// knows which (`platform::write_all` records what each write took).
bool LineWriter::write_out(std::string& reason) {
  const int fd = record_->fd.load(std::memory_order_relaxed);
  const std::size_t used = record_->used.load(std::memory_order_relaxed);
  if (!platform::write_all(fd, buffer_, used, record_->taken, !record_->regular, reason)) return false;
  platform::delay_stop_requests();
  record_->used.store(0, std::memory_order_release);
  record_->taken.store(0, std::memory_order_release);
  record_->base.store(record_->base.load(std::memory_order_relaxed) + static_cast<std::int64_t>(used),
                     std::memory_order_release);
  platform::allow_stop_requests();
  return true;
}

bool LineWriter::write_whole(std::string_view bytes, std::string& reason) {
  for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
    std::atomic<std::size_t> taken{0};
    const std::size_t size = std::min(kBlockSize, bytes.size() - at);
    if (!platform::write_all(record_->fd.load(std::memory_order_relaxed), bytes.data() + at, size, taken,
                             !record_->regular, reason)) {
      return false;
    }
  }
  return true;
}

void LineWriter::write_out_full_buffer() {
  std::string reason;
  if (write_out(reason)) return;
  cut_to_whole_lines();
  report_failure("write", reason);
  close(reason);
  stop_program(1);
}

void LineWriter::report_failure(const char* action, const std::string& reason) const {
  write_error_output(std::string(program_name()) + ": cannot " + action + " " + escaped(name_) + ": " + reason +
                     "\r\n");
}

// As good as it can be: the message is about the failed write.
void LineWriter::cut_to_whole_lines() const {
  const std::int64_t on_disk = record_->base.load(std::memory_order_relaxed) +
                               static_cast<std::int64_t>(record_->taken.load(std::memory_order_relaxed));
  if (record_->regular) {
    platform::truncate_in_stop(record_->fd.load(std::memory_order_relaxed), on_disk - on_disk % kLineSize);
  }
}

int LineWriter::give_up_file() { return record_->fd.exchange(-1, std::memory_order_acq_rel); }

bool LineWriter::close(std::string& reason) {
  const int fd = give_up_file();
  return fd < 0 || platform::close_file(fd, reason);
}

// Never between a write and the storing of what it took: `taken` is what
// the system has. A regular file is cut to the whole lines it was given,
// which also empties one that was published but not yet emptied; one that
// cannot be cut and holds nothing of this run was never touched.
LeftAtStop write_out_at_request(OpenTableRecord& record) {
  const int fd = record.fd.load(std::memory_order_acquire);
  if (fd < 0 || record.aside) return {};  // a table written aside leaves its name as it was
  const std::size_t used = record.used.load(std::memory_order_acquire);
  const std::size_t taken = record.taken.load(std::memory_order_acquire);
  const std::int64_t base = record.base.load(std::memory_order_acquire);
  const std::size_t sent =
      taken < used ? taken + platform::write_in_stop(fd, record.bytes + taken, used - taken) : used;
  const std::int64_t lines = (base + static_cast<std::int64_t>(sent)) / static_cast<std::int64_t>(kLineSize);
  const bool cut = !record.regular || platform::truncate_in_stop(fd, lines * static_cast<std::int64_t>(kLineSize));
  platform::close_in_stop(fd);
  record.fd.store(-1, std::memory_order_release);
  if (!cut && base + static_cast<std::int64_t>(sent) == 0) return {};
  const std::int64_t planned = record.planned.load(std::memory_order_acquire);
  const std::int64_t lost = (base + static_cast<std::int64_t>(used)) / static_cast<std::int64_t>(kLineSize) - lines;
  return {planned < 0 || lines < planned, lines, planned, lost};
}

void describe(StopReport& report, const OpenTableRecord& record, const LeftAtStop& left) {
  report.append(std::string_view(record.shown_name, record.shown_name_size));
  report.append(" (");
  report.append(left.lines);
  if (left.planned >= 0) {
    report.append(" of ");
    report.append(left.planned);
    report.append(" lines");
  } else {
    report.append(left.lines == 1 ? " line so far" : " lines so far");
  }
  if (left.lost == 1) {
    report.append(", the last one lost");
  } else if (left.lost > 1) {
    report.append(", the last ");
    report.append(left.lost);
    report.append(" lost");
  }
  report.append(")");
}

}  // namespace ophryx
