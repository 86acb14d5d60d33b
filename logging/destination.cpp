/*
 * Turns a destination description into text and back, and keeps a hash of that text. The six kinds
 * are owned objects that hold this one as their owner; their setters come back through UpdateHash,
 * which renders the whole description and hashes it. SetDestinationString and Assign touch many
 * fields, so they open an update scope that holds the hashing back until the end.
 */
#include "logging/destination.h"

#include "logging/destination_error.h"
#include "logging/destination_hash.h"
#include "logging/destination_syntax.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/update_scope.h"

namespace beacon {
namespace {

enum TKindIndex { kViewer, kFile, kTcp, kUdp, kHttp, kAlias };

// The enum, kNames and the kinds array in SetDestinationString share one order; a new kind must
// take the same place in each. Names match without regard to case.
TKindIndex KindOf(const std::string& text) {
  static const char* const kNames[] = {"Viewer", "File", "Tcp", "Udp", "Http", "Alias"};
  for (int i = 0; i < 6; ++i)
    if (rtl::SameText(text, kNames[i])) return static_cast<TKindIndex>(i);
  RaiseUnknownKind(text);
}

}  // namespace

TBeaconDestination::TBeaconDestination(rtl::TComponent* owner)
    : rtl::TComponent(owner),
      viewer_(std::make_unique<TViewerDestination>(this)),
      log_file_(std::make_unique<TLogFileDestination>(this)),
      tcp_(std::make_unique<TTcpDestination>(this)),
      udp_(std::make_unique<TUdpDestination>(this)),
      http_(std::make_unique<THttpDestination>(this)),
      alias_(std::make_unique<TAliasDestination>(this)) {}

TBeaconDestination::~TBeaconDestination() = default;

void TBeaconDestination::SetAdditional(const std::string& value) {
  if (additional_ == value) return;
  additional_ = value;
  UpdateHash();
}

// The order of the kinds is fixed, so "Alias[Name=n],Viewer" comes back as "Viewer,Alias[Name=n]".
std::string TBeaconDestination::GetDestinationString() const {
  const std::string parts[] = {viewer_->GetDestinationString(), log_file_->GetDestinationString(),
                               tcp_->GetDestinationString(),    udp_->GetDestinationString(),
                               http_->GetDestinationString(),   alias_->GetDestinationString(),
                               additional_};
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ',';
    out += part;
  }
  return out;
}

void TBeaconDestination::SetDestinationString(const std::string& text) {
  Reset();
  // Leaving the scope recomputes the hash, also when an error ends the loop early; what was parsed
  // up to then stays set.
  rtl::TUpdateScope update(*this);
  TBaseDestination* const kinds[] = {viewer_.get(), log_file_.get(), tcp_.get(),
                                     udp_.get(),    http_.get(),     alias_.get()};
  int seen[6] = {0, 0, 0, 0, 0, 0};
  std::string rest = text;
  while (!rest.empty()) {
    const TDestinationItem item = SplitNextDestination(rest);
    const TKindIndex kind = KindOf(item.kind);
    TBaseDestination& target = *kinds[kind];
    if (kind == kViewer) {
      target.SetActive(true);  // options are ignored
    } else if (seen[kind]++ == 0) {
      target.SetActive(true);
      target.ParseOptions(item.options);
    } else {
      // A repeated kind has no object of its own to fill, so its text is kept in Additional.
      // Brackets are checked first, since an unbalanced one would run into the items after it when
      // read back.
      target.CheckOptionSyntax(item.options);
      additional_ += (additional_.empty() ? "" : ",") + item.kind + "[" + item.options + "]";
    }
  }
}

void TBeaconDestination::Validate() {
  viewer_->Validate();
  log_file_->Validate();
  tcp_->Validate();
  udp_->Validate();
  http_->Validate();
  alias_->Validate();
}

void TBeaconDestination::Reset() {
  viewer_->Reset();
  log_file_->Reset();
  tcp_->Reset();
  udp_->Reset();
  http_->Reset();
  alias_->Reset();
  additional_.clear();
}

void TBeaconDestination::EndUpdate() {
  // Updates nest: with a count of 2, the first EndUpdate leaves 1 and UpdateHash does nothing; the
  // second reaches 0 and hashes.
  if (update_count_ > 0) --update_count_;
  UpdateHash();
}

void TBeaconDestination::UpdateHash() {
  if (update_count_ == 0) hash_ = ComputeDestinationHash(GetDestinationString());
}

void TBeaconDestination::Assign(const rtl::TPersistent* source) {
  const auto* other = dynamic_cast<const TBeaconDestination*>(source);
  if (other == nullptr) {
    rtl::TComponent::Assign(source);
    return;
  }
  rtl::TUpdateScope update(*this);
  SetAdditional(other->Additional());
  viewer_->Assign(other->viewer_.get());
  log_file_->Assign(other->log_file_.get());
  tcp_->Assign(other->tcp_.get());
  udp_->Assign(other->udp_.get());
  http_->Assign(other->http_.get());
  alias_->Assign(other->alias_.get());
}

}  // namespace beacon
