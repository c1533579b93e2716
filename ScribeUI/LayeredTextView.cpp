/*
 * Registers a GtkTextView subclass whose snapshot_layer override runs a painter stored on the
 * widget. layeredTextViewNew creates the instance and attaches the painter, which snapshotLayer
 * looks up again on each draw.
 */
#include "ScribeUI/LayeredTextView.h"

namespace scribeui {
namespace {

constexpr const char* kPainterKey = "scribeui-below-text-painter";

struct LayeredTextView {
  GtkTextView parent;
};
struct LayeredTextViewClass {
  GtkTextViewClass parent;
};

// Set in classInit, which GObject runs before the first instance exists, so snapshotLayer can rely
// on it.
GtkTextViewClass* parentClass = nullptr;

void snapshotLayer(GtkTextView* view, GtkTextViewLayer layer, GtkSnapshot* snapshot) {
  if (parentClass->snapshot_layer) parentClass->snapshot_layer(view, layer, snapshot);
  if (layer != GTK_TEXT_VIEW_LAYER_BELOW_TEXT) return;
  // Null until layeredTextViewNew has attached the painter, which happens after construction.
  if (auto* painter = static_cast<BelowTextPainter*>(g_object_get_data(G_OBJECT(view), kPainterKey))) {
    (*painter)(snapshot);
  }
}

void classInit(gpointer klass, gpointer) {
  parentClass = GTK_TEXT_VIEW_CLASS(g_type_class_peek_parent(klass));
  GTK_TEXT_VIEW_CLASS(klass)->snapshot_layer = &snapshotLayer;
}

GType layeredTextViewType() {
  // A static local, since a GType name can be registered only once in a process.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(LayeredTextViewClass);
    info.class_init = &classInit;
    info.instance_size = sizeof(LayeredTextView);
    return g_type_register_static(GTK_TYPE_TEXT_VIEW, "ScribeLayeredTextView", &info, GTypeFlags(0));
  }();
  return type;
}

}  // namespace

GtkWidget* layeredTextViewNew(BelowTextPainter painter) {
  auto* view = static_cast<GtkWidget*>(g_object_new(layeredTextViewType(), nullptr));
  // The widget owns this heap copy: the destroy notify deletes it when the widget's data is
  // cleared.
  g_object_set_data_full(G_OBJECT(view), kPainterKey, new BelowTextPainter(std::move(painter)),
                         [](gpointer data) { delete static_cast<BelowTextPainter*>(data); });
  return view;
}

}  // namespace scribeui
