// A scene's [sprites] in the scene run: the job for the sprite stage from the
// sheets the scene file lists, the messages for what the stage refuses, and
// the sprite outputs added to the scene's files.
#pragma once

#include "app/scene_outputs.hpp"
#include "convert/scene_sprites.hpp"
#include "scene/scene_file.hpp"

#include <span>
#include <string>

namespace tessor {

// `pictures` holds each sheet's picture, in the order of the sheets.
SceneSpriteJob sprite_job(const Scene& scene, std::span<const ColorPicture* const> pictures);

// A sheet's own fault names its picture as the scene file writes it
// ("ERR: art/hero.png: Frame 3 ..."); a fault of all sheets together is at
// the [sprites] line, or, for their tiles, the video memory's.
std::string sprite_error_message(const Scene& scene, const std::string& scene_path,
                                 const SceneSpritesError& error);

// The sprite tiles at `sprites_at`, the sprite rows into colour memory
// (words 128-255) and each sheet's frame tables under its picture's stem.
void add_sprite_files(SceneFiles& files, const Scene& scene, const ConvertedSprites& sprites,
                      std::int64_t sprites_at);

}  // namespace tessor
