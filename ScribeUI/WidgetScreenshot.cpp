/*
 * Draws a widget's window into a render node, renders the part the widget covers to a texture, and
 * writes that as PNG through a temporary file.
 */
#include "ScribeUI/WidgetScreenshot.h"

#include <cstdio>

namespace scribeui {

std::expected<void, std::string> saveWidgetScreenshot(GtkWidget* widget, const std::string& path) {
  GtkNative* native = gtk_widget_get_native(widget);
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  GtkWidget* window = native ? GTK_WIDGET(native) : nullptr;
  graphene_rect_t bounds;
  // The order matters: a renderer exists only if the native does, so the window is not null when
  // the bounds are computed.
  if (!renderer || !gtk_widget_compute_bounds(widget, window, &bounds) || bounds.size.width < 1 ||
      bounds.size.height < 1) {
    return std::unexpected("the window is not shown yet");
  }
  // The whole window as it draws (its snapshot takes each child's), cut to the widget's place
  // in it.
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(window)->snapshot(window, snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return std::unexpected("the window drew nothing");
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);

  // The partial file sits in the target's folder, so the rename stays on one file system and
  // replaces an older picture in one step.
  const std::string partial = path + ".partial";
  const bool saved = gdk_texture_save_to_png(texture, partial.c_str());
  g_object_unref(texture);
  if (!saved || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    return std::unexpected("cannot write " + path);
  }
  return {};
}

}  // namespace scribeui
