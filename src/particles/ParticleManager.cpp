#include "particles/ParticleManager.h"

#include "archive/Archive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pyrelume {

ParticleManager::ParticleManager()
    : work_(std::make_unique<SplitWork>(SplitWork::AvailableThreads())) {
    spares_.reserve(MaxEffects);
}

ParticleManager::~ParticleManager() {
    for (int i = 0; i < count_; ++i)
        effects_[static_cast<std::size_t>(i)].reset();
    count_ = 0;
}

// ---------------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------------

bool ParticleManager::IsTemplateName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    // A dot before the last folder or drive separator belongs to a folder name.
    if (extension.find_first_of("\\:") != std::string_view::npos) return false;
    return extension == ".pss";
}

int ParticleManager::LoadTemplates(Archive& archive) {
    int found = 0;
    // One loader for every record; its pool is empty, only its settings are used.
    ParticleSystem loader(0);
    const std::int32_t records = archive.RecordCount();
    for (std::int32_t i = 0; i < records; ++i) {
        const std::string name = archive.RecordNameAt(i);
        if (!IsTemplateName(name)) continue;
        // A record that cannot be read still becomes a template, all zero: an effect
        // that never emits.
        loader.ClearSettings();
        loader.LoadSettingsRecord(archive, name);
        AddTemplate(loader.Settings(), name);
        ++found;
    }
    return found;
}

int ParticleManager::AddTemplate(const EffectSettings& settings, std::string_view name) {
    std::string lowered(name.substr(0, MaxTemplateNameLength));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    EffectSettings copy;
    std::memcpy(static_cast<void*>(&copy), &settings, sizeof copy);
    templates_.push_back(copy);
    templateNames_.push_back(std::move(lowered));
    return TemplateCount() - 1;
}

const EffectSettings* ParticleManager::TemplateAt(int index) const {
    if (index < 0 || index >= TemplateCount()) return nullptr;
    return &templates_[static_cast<std::size_t>(index)];
}

EffectSettings* ParticleManager::TemplateAt(int index) {
    if (index < 0 || index >= TemplateCount()) return nullptr;
    return &templates_[static_cast<std::size_t>(index)];
}

std::string_view ParticleManager::TemplateNameAt(int index) const {
    if (index < 0 || index >= TemplateCount()) return {};
    return templateNames_[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------
// Running effects
// ---------------------------------------------------------------------------------

ParticleSystem* ParticleManager::Launch(int templateIndex, Point2 position) {
    if (templateIndex < 0 || templateIndex >= TemplateCount()) return nullptr;
    return LaunchSettings(templates_[static_cast<std::size_t>(templateIndex)], image_, position);
}

ParticleSystem* ParticleManager::LaunchSettings(const EffectSettings& settings, Image* picture,
                                                Point2 position) {
    if (count_ >= MaxEffects) return nullptr;
    // Every pool holds at least what the largest template needs, so any spare serves
    // any template and the pools stop changing once the show has had its busiest
    // moment; an effect of other settings may ask for more.
    int reserve = PoolReserve(settings);
    for (const EffectSettings& t : templates_)
        reserve = std::max(reserve, PoolReserve(t));
    std::unique_ptr<ParticleSystem> effect = TakeSpare(reserve);
    if (effect)
        effect->Renew(EffectCapacity, reserve);
    else
        effect = std::make_unique<ParticleSystem>(EffectCapacity, reserve);
    effect->SetSettings(settings);
    effect->SetImage(picture);
    // Idle, so Position and PrevPosition both become the launch point: the first
    // births come from there, with no trail from (0, 0).
    effect->MoveTo(position, false);
    effect->Start();
    ParticleSystem* launched = effect.get();
    effects_[static_cast<std::size_t>(count_)] = std::move(effect);
    ++count_;
    return launched;
}

void ParticleManager::SetUpdateThreads(int threads, int minParticles) {
    work_ = std::make_unique<SplitWork>(threads);
    parallelMinParticles_ = minParticles;
}

int ParticleManager::UpdateThreads() const {
    return work_->Threads();
}

void ParticleManager::MotionStep(void* manager, int index) {
    auto* self = static_cast<ParticleManager*>(manager);
    self->effects_[static_cast<std::size_t>(index)]->UpdateMotion(self->motionDt_);
}

void ParticleManager::Update(float dt) {
    bool split = false;
    if (work_->Threads() > 1 && count_ > 1) {
        int live = 0;
        for (int k = 0; k < count_; ++k)
            live += effects_[static_cast<std::size_t>(k)]->Count();
        split = live >= parallelMinParticles_;
    }
    if (split) {
        motionDt_ = dt;
        work_->Run(count_, &ParticleManager::MotionStep, this);
    }
    int i = 0;
    while (i < count_) {
        std::unique_ptr<ParticleSystem>& slot = effects_[static_cast<std::size_t>(i)];
        if (split) {
            slot->UpdateBirths(dt);
        } else {
            SceneObject& object = *slot;
            object.Update(dt);
        }
        if (!slot->Emitting() && slot->Count() == 0) {
            // Fill the gap from the end; the moved effect has not been advanced in this
            // pass yet, so i stays and it is advanced next. The finished one keeps its
            // pool for a later launch.
            spares_.push_back(std::move(slot));
            --count_;
            if (i < count_) slot = std::move(effects_[static_cast<std::size_t>(count_)]);
            continue;
        }
        ++i;
    }
}

void ParticleManager::Draw(int offsetX, int offsetY, float tickSeconds, float fraction) const {
    if (canvas_ == nullptr) return;
    for (int i = 0; i < count_; ++i)
        effects_[static_cast<std::size_t>(i)]->Draw(canvas_, offsetX, offsetY, tickSeconds,
                                                    fraction);
}

void ParticleManager::Draw(ParticleCanvas& canvas, int offsetX, int offsetY, float tickSeconds,
                           float fraction) const {
    for (int i = 0; i < count_; ++i)
        effects_[static_cast<std::size_t>(i)]->Draw(canvas, offsetX, offsetY, tickSeconds,
                                                    fraction);
}

// ---------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------

int ParticleManager::PoolReserve(const EffectSettings& s, float tickSeconds) {
    if (s.EmitRate <= 0 || !(s.EmitDuration > 0.0f)) return 0; // never gives birth
    const double rate = s.EmitRate;
    const double tick = tickSeconds;
    // A life is drawn between the two limits, whichever is larger; the draw may round
    // a hair past it.
    if (!std::isfinite(s.EmitDuration) || !std::isfinite(s.LifeMin) || !std::isfinite(s.LifeMax) ||
        !(tick > 0.0))
        return EffectCapacity;
    const double life = std::max(std::fabs(double{s.LifeMin}), std::fabs(double{s.LifeMax}));
    // Births over any run of ticks are the rate times their length plus at most one
    // (the carried fraction stays within half a particle either way). The effect emits
    // only on ticks whose clock is still inside EmitDuration, and a particle is alive
    // on the tick of its birth and on every later one whose age is still below its
    // life. The factor covers the rounding of the float clock and ages.
    constexpr double kRounding = 1.001;
    const double ever = rate * double{s.EmitDuration} * kRounding;
    const double withinALife = rate * (life * kRounding + 2.0 * tick);
    const double needed = std::ceil(std::min(ever, withinALife)) + 2.0;
    return needed >= EffectCapacity ? EffectCapacity : static_cast<int>(needed);
}

std::unique_ptr<ParticleSystem> ParticleManager::TakeSpare(int reserve) {
    if (spares_.empty()) return nullptr;
    // The smallest spare that holds the reservation; when none does, the largest, which
    // Renew grows: either way the number of pools never exceeds the most effects that
    // ran at once.
    std::size_t best = 0;
    bool fits = false;
    for (std::size_t i = 0; i < spares_.size(); ++i) {
        const int held = spares_[i]->Reserved();
        const int bestHeld = spares_[best]->Reserved();
        if (held >= reserve) {
            if (!fits || held < bestHeld) best = i;
            fits = true;
        } else if (!fits && held > bestHeld) {
            best = i;
        }
    }
    std::unique_ptr<ParticleSystem> taken = std::move(spares_[best]);
    spares_[best] = std::move(spares_.back());
    spares_.pop_back();
    return taken;
}

std::size_t ParticleManager::ReservedParticles() const {
    std::size_t total = 0;
    for (int i = 0; i < count_; ++i)
        total += static_cast<std::size_t>(effects_[static_cast<std::size_t>(i)]->Reserved());
    for (const auto& spare : spares_)
        total += static_cast<std::size_t>(spare->Reserved());
    return total;
}

ParticleSystem* ParticleManager::EffectAt(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return effects_[static_cast<std::size_t>(index)].get();
}

} // namespace pyrelume
