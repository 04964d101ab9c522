inherited Values: TForm
  Left = -12
  Scale = 1.5E3
  Mask = $FF
  Big = 123456789012
  Caption = 'It''s '#169' me'#13#10 +
    'next'
  Set = [fsBold, fsItalic]
  Data = {00FF10}
  Items = <
    item [2]
      Name = 'a'
    end
    item
    end>
  List = (
    1
    'two'
    nil
    True)
  inline Child: TPanel [3]
    Hint = 'VAR'
  end
end
