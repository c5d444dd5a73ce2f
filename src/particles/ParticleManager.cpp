#include "particles/ParticleManager.h"

#include "archive/Archive.h"

#include <cstring>

namespace pyrelume {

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
    auto effect = std::make_unique<ParticleSystem>(EffectCapacity);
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

void ParticleManager::Update(float dt) {
    int i = 0;
    while (i < count_) {
        std::unique_ptr<ParticleSystem>& slot = effects_[static_cast<std::size_t>(i)];
        SceneObject& object = *slot;
        object.Update(dt);
        if (!slot->Emitting() && slot->Count() == 0) {
            // Fill the gap from the end; the moved effect has not been advanced in this
            // pass yet, so i stays and it is advanced next.
            slot.reset();
            --count_;
            if (i < count_) slot = std::move(effects_[static_cast<std::size_t>(count_)]);
            continue;
        }
        ++i;
    }
}

void ParticleManager::Draw(int offsetX, int offsetY) const {
    if (canvas_ == nullptr) return;
    for (int i = 0; i < count_; ++i)
        effects_[static_cast<std::size_t>(i)]->Draw(canvas_, offsetX, offsetY);
}

void ParticleManager::Draw(ParticleCanvas& canvas, int offsetX, int offsetY) const {
    for (int i = 0; i < count_; ++i)
        effects_[static_cast<std::size_t>(i)]->Draw(canvas, offsetX, offsetY);
}

ParticleSystem* ParticleManager::EffectAt(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return effects_[static_cast<std::size_t>(index)].get();
}

} // namespace pyrelume
