// The importer's camera: the file's camera and the scene's bounds handed to
// the camera path module, and its path turned back into the importer's plan.
#include <cmath>

#include "tulm-pack/camera_path.h"
#include "tulm-pack/scene_import.h"

namespace {

Vec3 vec(const ImportPoint& p) { return {p.x, p.y, p.z}; }
ImportPoint point(const Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

bool import_camera_path(const ImportBounds& bounds, const ImportedCamera& camera, const ImportOptions& options,
                        CameraPlan& plan, std::vector<std::string>& messages, std::string& error) {
  CameraPathRequest request;
  request.bounds = {vec(bounds.min), vec(bounds.max)};
  request.has_file_camera = camera.present;
  if (camera.present) {
    request.file_camera.eye = vec(camera.eye);
    request.file_camera.target = vec(camera.target);
    request.file_camera.fov_degrees = camera.fov_degrees;
    for (const ImportedCameraKey& k : camera.keys) {
      request.file_camera.eye_keys.push_back({k.seconds, vec(k.eye)});
      request.file_camera.target_keys.push_back({k.seconds, vec(k.target)});
    }
  }
  request.keys = options.camera_keys;
  request.music_seconds = options.music_seconds;
  const CameraPath path = make_camera_path(request);
  if (!path.ok) {
    error = path.error;
    return false;
  }
  messages.insert(messages.end(), path.messages.begin(), path.messages.end());
  plan = CameraPlan{};
  plan.name = camera.present ? camera.name : "Camera";
  plan.fov_degrees = static_cast<float>(kShowFovDegrees);
  plan.eye_keys = path.eye;
  plan.target_keys = path.target;
  plan.last_frame = path.last_frame;
  // The camera object holds where the path starts.
  plan.eye = path.eye.empty() ? camera.eye : point(path.eye.front().point);
  plan.target = path.target.empty() ? camera.target : point(path.target.front().point);
  return true;
}
