// Stand-in for the phone's map view: a region (a centre and a span in degrees) drawn as a plain
// street map made up from the region alone, so it draws the same picture for the same region
// without any network. Only the standard map type is drawn. It takes no gestures at all (the
// zoom and scroll switches are kept for the screens that set them), shows no user location and
// follows nobody. Every region set is recorded. Main thread only; make it with tavi::makeUI.
#pragma once

#include <memory>
#include <vector>

#include "platform/services/location.h"
#include "platform/ui/view.h"

struct MKCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
  bool operator==(const MKCoordinateSpan&) const = default;
};

struct MKCoordinateRegion {
  tavi::CLLocationCoordinate2D center;
  MKCoordinateSpan span;
  bool operator==(const MKCoordinateRegion&) const = default;
};

inline MKCoordinateRegion MKCoordinateRegionMake(tavi::CLLocationCoordinate2D center, MKCoordinateSpan span) {
  return {center, span};
}

enum class MKMapType { Standard, Satellite, Hybrid };
enum class MKUserTrackingMode { None, Follow, FollowWithHeading };

class MKMapView;

// Nothing is reported yet; screens set themselves as the delegate.
class MKMapViewDelegate {
 public:
  virtual ~MKMapViewDelegate() = default;
};

class MKMapView : public UIView {
 public:
  using UIView::UIView;

  std::weak_ptr<MKMapViewDelegate> delegate;
  MKMapType mapType = MKMapType::Standard;
  bool zoomEnabled = true;
  bool scrollEnabled = true;
  bool showsUserLocation = false;
  MKUserTrackingMode userTrackingMode = MKUserTrackingMode::None;

  const MKCoordinateRegion& region() const { return region_; }
  // Redraws at once; `animated` changes nothing here.
  void setRegion(const MKCoordinateRegion& region, bool animated);
  // Every region set, oldest first.
  const std::vector<MKCoordinateRegion>& regionsSet() const { return regionsSet_; }

  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect rect) override;

 private:
  MKCoordinateRegion region_{{39.9, 116.4}, {10, 10}};
  std::vector<MKCoordinateRegion> regionsSet_;
};
